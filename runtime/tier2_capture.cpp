// Coverage capture, stand-in form: capture stays off; every entry returns "nothing recorded".
#include "runtime/tier2_capture.h"

int g_tier2_capture_active = 0;
Tier2CovRow *g_tier2_cov = nullptr;
uint32_t g_tier2_cov_count = 0;

static uint64_t s_sequence = 0;

bool tier2_capture_enabled() { return g_tier2_capture_active != 0; }

uint64_t tier2_capture_next_sequence() { return ++s_sequence; }

int32_t tier2_discover(uint32_t, uint32_t, uint8_t, uint8_t, int32_t) { return -1; }

int32_t tier2_record(uint32_t, uint32_t, uint8_t, uint8_t, int32_t) { return -1; }

void ram_routine_note(uint32_t, uint32_t, uint8_t) {}

void tier2_capture_instruction(uint32_t, uint8_t, uint8_t, uint32_t) {}

void tier2_capture_cpu_instruction(uint32_t, uint32_t, uint8_t, uint8_t, uint32_t) {}

int tier2_journal_row(const Tier2CovRow *) { return 0; }

void tier2_capture_flush() {}

bool tier2_capture_has_identity() { return false; }

const char *tier2_capture_manifest_path(const char *) { return ""; }

void Tier2CoverageWriteManifest(const char *, const char *) {}

int tier2_capture_configure(int, int, int) { return 0; }

void tier2_capture_set_default_enabled(bool) {}

void tier2_capture_set_selection(bool) {}

void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook) {}

void tier2_capture_set_entry_probe(Tier2EntryProbe) {}

void tier2_capture_set_identity(const char *, const char *, const char *, const char *) {}

void tier2_capture_set_build_digest(const char *) {}

void Tier2CoverageReset() {}

void Tier2CoverageTick() {}

void Tier2CoverageWriteDefaultManifest(const char *) {}
