// Program modules and translated-routine dispatch: registry and table selection, the lookup by address and
// live widths with the ROM bank-mirror retry, the work-RAM routine guard, the dispatch operations (each
// falls back to the interpreter tier on a miss) and the dispatch log.
// Threading: emulation thread only; registration runs during static construction.
#include "runtime/program_module.h"

#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"
#include "runtime/sha256.h"

static_assert(sizeof(CpuDispatchLogEvent) == 24, "dispatch log event: 4 + 4 + pointer + 4 bytes + 4");

CpuDispatchLogEvent g_dispatch_log[kCpuDispatchLogSize];
uint32_t g_dispatch_log_idx;
uint64_t g_dispatch_found1;
uint64_t g_dispatch_found0;

namespace {

// Constant-initialised: static constructors of generated modules may register before this file's own
// dynamic initialisation would run.
const ProgramModule *s_modules[kProgramModuleMax];
uint32_t s_module_count;
const ProgramModule *s_active_module;
// The module registered as "main" (the game's own), whose tables apply while nothing is selected.
const ProgramModule *s_main_module;

const CpuDispatchEntry *s_sel_dispatch;
uint32_t s_sel_dispatch_count;
const RamRoutineGuard *s_sel_guards;
uint32_t s_sel_guard_count;

// Selecting the interpreted program points here with a count of 0: non-null, so the main module's tables
// are not used, and empty, so nothing is found.
const CpuDispatchEntry s_empty_dispatch[1] = {{0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0}};
const RamRoutineGuard s_empty_guards[1] = {{0xFFFFFFFFu, 0, 0}};

struct RamGuardReport {
    uint32_t pc24;
    uint64_t hits;
};
RamGuardReport s_ram_guard_reports[kRamGuardReportSize];
uint32_t s_ram_guard_report_count;

const CpuDispatchInterpTier s_bridge_tier = {
    interp_tier_dispatch_popped_return,
    interp_tier_run_call,
    interp_tier_run_call_frame,
};
const CpuDispatchInterpTier *s_tier = &s_bridge_tier;

// ---- tables ----

// Without a selection the main module's tables apply; without a main module there is nothing to find.
void dispatch_table(const CpuDispatchEntry **table, uint32_t *count)
{
    if (s_sel_dispatch) {
        *table = s_sel_dispatch;
        *count = s_sel_dispatch_count;
    } else if (s_main_module) {
        *table = s_main_module->dispatch;
        *count = s_main_module->dispatch_count;
    } else {
        *table = nullptr;
        *count = 0;
    }
}

void guard_table(const RamRoutineGuard **table, uint32_t *count)
{
    if (s_sel_dispatch) {
        *table = s_sel_guards;
        *count = s_sel_guard_count;
    } else if (s_main_module) {
        *table = s_main_module->guards;
        *count = s_main_module->guard_count;
    } else {
        *table = nullptr;
        *count = 0;
    }
}

// Binary search by unsigned pc24; T is a row type with a pc24 field.
template <typename T>
const T *search_rows(const T *rows, uint32_t count, uint32_t pc24)
{
    if (!rows)
        return nullptr;
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        uint32_t key = rows[middle].pc24;
        if (key == pc24)
            return &rows[middle];
        if (key < pc24)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

const CpuDispatchEntry *find_row(uint32_t pc24)
{
    const CpuDispatchEntry *table;
    uint32_t count;
    dispatch_table(&table, &count);
    return search_rows(table, count, pc24);
}

const RamRoutineGuard *find_guard(uint32_t pc24)
{
    const RamRoutineGuard *table;
    uint32_t count;
    guard_table(&table, &count);
    return search_rows(table, count, pc24);
}

uint8_t variant_of(const CpuState *state)
{
    return (uint8_t)(((state->m & 1) << 1) | (state->x & 1));
}

// ---- work-RAM guard ----

bool in_work_ram(uint32_t pc24)
{
    uint8_t bank = (uint8_t)(pc24 >> 16);
    return bank == 0x7E || bank == 0x7F;
}

uint8_t *work_ram(const CpuState *state)
{
    if (state && state->ram)
        return state->ram;
    return g_cpu.ram ? g_cpu.ram : g_ram;
}

// FNV-1a 32 over the routine's bytes; the offset wraps within its 64 KiB bank. With a state, every byte
// read is put on the bus as a real fetch would be: the cartridge sees it and it becomes open bus.
uint32_t guard_hash(CpuState *state, uint32_t pc24, uint32_t length)
{
    const uint8_t *ram = work_ram(state);
    uint8_t bank = (uint8_t)(pc24 >> 16);
    uint32_t bank_base = (uint32_t)(bank & 1) << 16;
    Cart *cart = (state && g_snes) ? g_snes->cart : nullptr;
    uint32_t hash = kFnv1a32Start;
    for (uint32_t k = 0; k < length; k++) {
        uint16_t offset = (uint16_t)((pc24 + k) & 0xFFFF);
        uint8_t value = ram[bank_base + offset];
        if (state) {
            if (cart)
                cart_note_cpu_bus(cart, bank, offset);
            state->open_bus = value;
        }
        hash = (hash ^ value) * kFnv1a32Prime;
    }
    return hash;
}

bool is_power_of_two(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

uint64_t ram_guard_count_hit(uint32_t pc24)
{
    for (uint32_t k = 0; k < s_ram_guard_report_count; k++) {
        if (s_ram_guard_reports[k].pc24 == pc24)
            return ++s_ram_guard_reports[k].hits;
    }
    if (s_ram_guard_report_count < kRamGuardReportSize) {
        s_ram_guard_reports[s_ram_guard_report_count] = {pc24, 1};
        s_ram_guard_report_count++;
        return 1;
    }
    // A full table counts every newcomer on its first entry, so the messages still thin out.
    return ++s_ram_guard_reports[0].hits;
}

// True when the routine at pc24 may be entered. Only work-RAM routines are checked.
bool ram_guard_allows(CpuState *state, uint32_t pc24)
{
    if (!in_work_ram(pc24))
        return true;
    const RamRoutineGuard *guard = find_guard(pc24);
    if (guard) {
        uint32_t hash = guard_hash(state, pc24, guard->length);
        if (hash == guard->fnv)
            return true;
        uint64_t hits = ram_guard_count_hit(pc24);
        if (is_power_of_two(hits)) {
            fprintf(stderr,
                    "[ram-guard] $%06X live WRAM bytes no longer match the tirvoed snapshot (expected FNV %08X, got "
                    "%08X); running interpreter floor [x%llu]\n",
                    pc24, guard->fnv, hash, (unsigned long long)hits);
            fflush(stderr);
        }
        return false;
    }
    uint64_t hits = ram_guard_count_hit(pc24);
    if (is_power_of_two(hits)) {
        fprintf(stderr,
                "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter floor "
                "[x%llu]\n",
                pc24, (unsigned long long)hits);
        fflush(stderr);
    }
    return false;
}

// ---- lookup ----

// The routine of the exact row in the live widths, after the RAM guard; null on a miss.
CpuRoutine lookup_exact(CpuState *state, uint32_t pc24, const CpuDispatchEntry *row)
{
    if (!row)
        return nullptr;
    CpuRoutine routine = row->entries[variant_of(state)];
    if (!routine)
        return nullptr;
    return ram_guard_allows(state, pc24) ? routine : nullptr;
}

// Banks $00-$3F and $80-$BF at $8000 and up show the same ROM as their partner bank ^ $80 on most
// boards; a routine translated under one bank is then valid under the other. With a cartridge loaded the
// two banks must really map the same ROM byte.
bool mirror_applies(uint32_t pc24)
{
    if (pc24 > 0xFFFFFF)
        return false;
    uint8_t bank = (uint8_t)(pc24 >> 16);
    uint16_t offset = (uint16_t)(pc24 & 0xFFFF);
    if ((bank & 0x40) != 0 || offset < 0x8000)
        return false;
    if (!g_snes || !g_snes->cart)
        return true;
    uint8_t *here = cart_getRomPtr(g_snes->cart, bank, offset);
    uint8_t *there = cart_getRomPtr(g_snes->cart, (uint8_t)(bank ^ 0x80), offset);
    return here && there && here == there;
}

const CpuDispatchEntry *find_mirror_row(uint32_t pc24)
{
    if (!mirror_applies(pc24))
        return nullptr;
    return find_row(pc24 ^ 0x800000);
}

struct Lookup {
    const CpuDispatchEntry *exact_row;
    CpuRoutine routine;
    bool mirror;
};

// Exact row, exact variant, RAM guard; then the bank mirror (whose banks the guard never covers).
Lookup lookup(CpuState *state, uint32_t pc24)
{
    Lookup result = {find_row(pc24), nullptr, false};
    result.routine = lookup_exact(state, pc24, result.exact_row);
    if (result.routine)
        return result;
    const CpuDispatchEntry *mirror_row = find_mirror_row(pc24);
    if (mirror_row && mirror_row->entries[variant_of(state)]) {
        result.routine = mirror_row->entries[variant_of(state)];
        result.mirror = true;
    }
    return result;
}

void log_dispatch(const CpuState *state, uint32_t pc24, uint32_t source, const Lookup &found)
{
    CpuDispatchLogEvent &event = g_dispatch_log[g_dispatch_log_idx % kCpuDispatchLogSize];
    event.pc24 = pc24;
    event.source_pc24 = source & 0xFFFFFF;
    event.func = g_last_tirvo_func;
    event.mx = variant_of(state);
    event.found = found.routine ? 1 : 0;
    event.mirror = (found.routine && found.mirror) ? 1 : 0;
    event.reserved = 0;
    event.frame = snes_frame_counter;
    g_dispatch_log_idx++;
    // Every logged dispatch is counted once, whichever entry path looked it up.
    if (found.routine)
        g_dispatch_found1++;
    else
        g_dispatch_found0++;
}

}  // namespace

// ---- registry ----

int snes_program_module_register(const ProgramModule *module)
{
    if (!module || !module->id || !module->id[0]) {
        fprintf(stderr, "[program-module] refusing a module with no id\n");
        return 0;
    }
    if (snes_program_module_find(module->id)) {
        fprintf(stderr,
                "[program-module] duplicate module id '%s' -- two generated trees claim the same identity; the "
                "second is ignored\n",
                module->id);
        return 0;
    }
    if (s_module_count >= kProgramModuleMax) {
        fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n", (unsigned)kProgramModuleMax,
                module->id);
        return 0;
    }
    s_modules[s_module_count++] = module;
    if (strcmp(module->id, "main") == 0)
        s_main_module = module;
    return 1;
}

uint32_t snes_program_module_count()
{
    return s_module_count;
}

const ProgramModule *snes_program_module_at(uint32_t index)
{
    return index < s_module_count ? s_modules[index] : nullptr;
}

const ProgramModule *snes_program_module_find(const char *id)
{
    if (!id)
        return nullptr;
    for (uint32_t k = 0; k < s_module_count; k++) {
        if (strcmp(s_modules[k]->id, id) == 0)
            return s_modules[k];
    }
    return nullptr;
}

int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *image, size_t length)
{
    if (!module || !image || length == 0)
        return 0;
    if (module->rom_size != 0 && module->rom_size != length)
        return 0;
    uint8_t digest[32];
    sha256_compute(image, length, digest);
    return memcmp(digest, module->rom_sha256, sizeof digest) == 0 ? 1 : 0;
}

void snes_program_module_select(const ProgramModule *module)
{
    s_active_module = module;
    if (module)
        cpu_select_program(module->dispatch, module->dispatch_count, module->guards, module->guard_count);
    else
        cpu_select_program(nullptr, 0, nullptr, 0);
}

const ProgramModule *snes_program_module_active()
{
    return s_active_module;
}

void cpu_select_program(const CpuDispatchEntry *dispatch, uint32_t dispatch_count, const RamRoutineGuard *guards,
                        uint32_t guard_count)
{
    s_sel_dispatch = dispatch;
    s_sel_dispatch_count = dispatch ? dispatch_count : 0;
    s_sel_guards = guards;
    s_sel_guard_count = guards ? guard_count : 0;
}

const CpuDispatchEntry *cpu_select_interpreted_program()
{
    cpu_select_program(s_empty_dispatch, 0, s_empty_guards, 0);
    return s_empty_dispatch;
}

bool cpu_translated_routines_enabled()
{
    const CpuDispatchEntry *table;
    uint32_t count;
    dispatch_table(&table, &count);
    return table && count > 0;
}

bool snes_program_module_bind_rom(const uint8_t *image, size_t length)
{
    uint8_t digest[32];
    sha256_compute(image, length, digest);
    return snes_program_module_bind_rom_digest(length, digest);
}

bool snes_program_module_bind_rom_digest(size_t length, const uint8_t digest[32])
{
    const ProgramModule *module = s_active_module ? s_active_module : snes_program_module_find("main");
    bool size_ok = module && (module->rom_size == 0 || module->rom_size == length);
    if (module && length != 0 && size_ok && memcmp(digest, module->rom_sha256, 32) == 0) {
        snes_program_module_select(module);
        return true;
    }
    // Routines translated from another image would run against code they were not made from.
    fprintf(stderr, "[program-module] %s%s%s; translated routines disabled, running the interpreter only\n",
            module ? "ROM does not match module '" : "no program module registered",
            module ? module->id : "", module ? "'" : "");
    cpu_select_interpreted_program();
    return false;
}

// ---- dispatch ----

uint32_t cpu_dispatch_pc_from(CpuState *state, uint32_t target, uint16_t s_value, uint32_t source)
{
    target &= 0xFFFFFF;
    Lookup found = lookup(state, target);
    log_dispatch(state, target, source, found);
    if (found.routine) {
        state->hrv = 0;
        state->PB = (uint8_t)(target >> 16);
        return found.routine(state);
    }
    state->PB = (uint8_t)(target >> 16);
    if (found.exact_row) {
        state->hrv = 0;
        return s_tier->dispatch_popped_return(state, target, source, s_value);
    }
    state->S = s_value;
    return 0;
}

uint32_t cpu_dispatch_pc(CpuState *state, uint32_t target, uint16_t s_value)
{
    return cpu_dispatch_pc_from(state, target, s_value, kCpuDispatchNoSource);
}

uint32_t cpu_dispatch_call_pc(CpuState *state, uint32_t target, uint32_t return_address)
{
    target &= 0xFFFFFF;
    // JSR pushes the address of its own last byte, high byte first.
    uint16_t pushed = (uint16_t)(return_address + 2);
    cpu_write8(state, 0, state->S, (uint8_t)(pushed >> 8));
    state->S--;
    cpu_write8(state, 0, state->S, (uint8_t)pushed);
    state->S--;
    Lookup found = lookup(state, target);
    log_dispatch(state, target, return_address, found);
    if (found.routine) {
        state->hrv = 2;
        return found.routine(state);
    }
    return s_tier->run_call(state, target, return_address);
}

uint32_t cpu_dispatch_call_pc_pushed(CpuState *state, uint32_t target, uint32_t return_address, uint8_t frame_size,
                                     uint32_t *return_pc_out)
{
    target &= 0xFFFFFF;
    Lookup found = lookup(state, target);
    log_dispatch(state, target, return_address, found);
    if (found.routine) {
        state->hrv = frame_size;
        return found.routine(state);
    }
    return s_tier->run_call_frame(state, target, return_address, frame_size, return_pc_out);
}

uint32_t cpu_dispatch_pc_paired(CpuState *state, uint32_t target, uint8_t frame_size)
{
    target &= 0xFFFFFF;
    Lookup found = lookup(state, target);
    log_dispatch(state, target, kCpuDispatchNoSource, found);
    if (!found.routine)
        return 0;
    state->hrv = frame_size;
    return found.routine(state);
}

bool cpu_dispatch_has_entry(CpuState *state, uint32_t address)
{
    return lookup(state, address & 0xFFFFFF).routine != nullptr;
}

uint8_t cpu_dispatch_inline_arg_bytes(uint32_t address)
{
    address &= 0xFFFFFF;
    const CpuDispatchEntry *row = find_row(address);
    if (!row)
        row = find_mirror_row(address);
    return row ? row->inline_arg_bytes : 0;
}

const char *cpu_dispatch_entry_reason(uint32_t address, uint8_t variant)
{
    const CpuDispatchEntry *row = find_row(address);
    if (!row)
        row = find_mirror_row(address);
    if (!row)
        return "missing_entry";
    if (!row->entries[variant & 3])
        return "missing_exact_variant";
    if (address < 0x7E0000 || address > 0x7FFFFF)
        return "compiled_entry_available_check_policy";
    const RamRoutineGuard *guard = find_guard(address);
    if (!guard)
        return "ram_guard_missing";
    if (guard_hash(nullptr, address, guard->length) != guard->fnv)
        return "ram_guard_mismatch";
    return "compiled_entry_available_check_policy";
}

bool cpu_aot_rom_mapping_matches(uint32_t address, uint32_t offset, uint32_t length)
{
    if (!g_snes || !g_snes->cart || !g_snes->cart->rom)
        return false;
    const Cart *cart = g_snes->cart;
    if (length < 1 || length > 4 || offset >= cart->romSize || cart->romSize - offset < length)
        return false;
    uint8_t bank = (uint8_t)(address >> 16);
    for (uint32_t k = 0; k < length; k++) {
        uint8_t *mapped = cart_getRomPtr(g_snes->cart, bank, (uint16_t)((address + k) & 0xFFFF));
        if (mapped != cart->rom + offset + k)
            return false;
    }
    return true;
}

// ---- log ----

uint32_t cpu_dispatch_log_count()
{
    return g_dispatch_log_idx;
}

const CpuDispatchLogEvent *cpu_dispatch_log_at(uint32_t index)
{
    if (index >= g_dispatch_log_idx)
        return nullptr;
    if (g_dispatch_log_idx > kCpuDispatchLogSize && index < g_dispatch_log_idx - kCpuDispatchLogSize)
        return nullptr;
    return &g_dispatch_log[index % kCpuDispatchLogSize];
}

void cpu_dispatch_found_totals(uint64_t *found, uint64_t *missing)
{
    if (found)
        *found = g_dispatch_found1;
    if (missing)
        *missing = g_dispatch_found0;
}

void CpuDispatchLogDumpJson(FILE *file)
{
    if (!file)
        return;
    uint32_t total = g_dispatch_log_idx;
    uint32_t shown = total < kCpuDispatchLogSize ? total : kCpuDispatchLogSize;
    fprintf(file, "  \"dispatch_log\": {\"total\": %u, \"shown\": %u, \"events\": [", total, shown);
    for (uint32_t k = 0; k < shown; k++) {
        uint32_t index = total - shown + k;
        const CpuDispatchLogEvent &event = g_dispatch_log[index % kCpuDispatchLogSize];
        fprintf(file,
                "%s{\"i\":%u,\"pc24\":%u,\"source_pc24\":%u,\"func\":\"%s\",\"mx\":%u,\"found\":%u,\"mirror\":%u,"
                "\"frame\":%u}",
                k ? "," : "", index, event.pc24, event.source_pc24, event.func ? event.func : "(none)",
                (unsigned)event.mx, (unsigned)event.found, (unsigned)event.mirror, (uint32_t)event.frame);
    }
    fprintf(file, "]},\n");
}

void cpu_dispatch_set_interp_tier(const CpuDispatchInterpTier *tier)
{
    s_tier = tier ? tier : &s_bridge_tier;
}
