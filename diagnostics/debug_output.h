// The debug output folder: every file that a debug command writes or reads by a client-given name lives
// in "debug/" under the working directory (the host anchors that beside the executable), made on first
// use. A name is taken relative to that folder and refused when it could reach anything outside it: an
// empty name, an absolute path, a ".." component, a control character, or a path whose folders (or the
// file itself) resolve outside through a symbolic link. Writes go through platform_replace_file, so a
// failed write leaves the earlier file as it was.
// Threading: any thread; the root override is for tests and is set while no command runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatformStagedFile;

// A name that passed the folder rule.
struct DebugOutputFile {
    std::string path;   // the file system path to open (the folder's real location joined with the name)
    std::string shown;  // "debug/<name>", the form replies name it by (unescaped)
};

enum : size_t {
    kDebugOutputNameMax = 500,                 // characters of a name
    kDebugOutputReadMax = 64u << 20,           // bytes a read accepts
};

// Checks name against the folder rule, making the folder when it is missing. True and out filled when
// the name may be used; false and a short reason in *why (a static text) when it is refused or the
// folder cannot be had. Nothing is created but the folder itself.
bool debug_output_resolve(const char *name, DebugOutputFile *out, const char **why);

// Replaces the file with the bytes (temporary file beside it, renamed once written and closed). False on
// any failure, the earlier file then unchanged: among them a write that would take the files of the
// folder past its budget (CORVANE_DEBUG_DIR_BUDGET_MB), refused with errno EDQUOT before anything is
// written.
bool debug_output_write(const DebugOutputFile &file, const void *data, size_t length);

// For writers that fill a file themselves: a temporary file made new beside the target
// (platform_stage_file), filled through staged->fd; then debug_output_commit puts it in place when the
// folder's budget allows it and removes it otherwise (and debug_output_discard removes one that will not
// be put in place). Same result and errno as debug_output_write.
bool debug_output_stage(const DebugOutputFile &file, PlatformStagedFile *staged);
bool debug_output_commit(const DebugOutputFile &file, PlatformStagedFile *staged);
void debug_output_discard(PlatformStagedFile *staged);

// The budget refusal of this thread's last failed write, as a reply text ("the debug folder's budget of
// N MiB (CORVANE_DEBUG_DIR_BUDGET_MB) is used up"); null when that write failed otherwise or succeeded.
const char *debug_output_refusal();

// The whole file, at most kDebugOutputReadMax bytes. False when it cannot be opened or read, or is larger.
bool debug_output_read(const DebugOutputFile &file, std::vector<uint8_t> *out);

// The folder that "debug/" names: null restores "debug" under the working directory. Tests point it at
// a temporary folder (which is then made on first use like the real one).
void debug_output_set_root_for_test(const char *folder);
