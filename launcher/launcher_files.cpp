// Launcher file pickers over platform/'s dialogs, with the pattern check of the open-file pickers and the
// command-line self-test. Launcher thread only.
#include "launcher/launcher_files.h"

#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_dialogs.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"

namespace {

// The dialog's answer is taken into a buffer this long (at least), so that an answer longer than the
// caller's output is seen whole and refused rather than cut: the longest path the system's file calls take.
constexpr size_t kAnswerMax = 4096;

// Which platform dialog ask_platform opens; of the three, only OpenFile has its answer checked
// against the patterns in try_pick.
enum class PickKind { OpenFile, SaveFile, Folder };

// The warning shown when an open-file choice matches none of the patterns; try_pick then answers
// 0, as it does for a cancel.
const char *const kRefusedText = "That file type is not allowed for this picker.\n"
                                 "Please choose a file matching the filter (for PlayStation discs, select the "
                                 ".cue sheet).";

const char *base_name(const char *path)
{
    return platform_path_final_component(path);
}

// "*" and "*.*" accept every file, even one without an extension. Otherwise only the "*.ext" shape
// counts, so "*." or "rom*" accepts nothing. The extension keeps its dot and is compared with the
// pattern after its star: "*.CUE" against ".cue" matches. A null extension (no dot) never matches.
bool pattern_accepts(const char *pattern, const char *extension)
{
    if (strcmp(pattern, "*") == 0 || strcmp(pattern, "*.*") == 0)
        return true;
    if (strncmp(pattern, "*.", 2) != 0 || pattern[2] == '\0')
        return false;
    return extension && SDL_strcasecmp(extension, pattern + 1) == 0;
}

bool extension_allowed(const char *path, const char *const *patterns, int pattern_count)
{
    // The last dot of the base name only: "game.tar.gz" gives ".gz", and "dir.v2/readme" gives no
    // extension.
    const char *extension = strrchr(base_name(path), '.');
    for (int i = 0; i < pattern_count; i++)
        if (patterns[i] && patterns[i][0] && pattern_accepts(patterns[i], extension))
            return true;
    return false;
}

// "*.sfc;*.smc" for the dialog's one filter; empty without patterns.
std::string joined_patterns(const char *const *patterns, int pattern_count)
{
    std::string joined;
    // A null list, or a count below 1, leaves the text empty, so ask_platform passes no filter.
    for (int i = 0; patterns && i < pattern_count; i++) {
        if (!patterns[i] || !patterns[i][0])
            continue;
        if (!joined.empty())
            joined += ';';
        joined += patterns[i];
    }
    return joined;
}

int ask_platform(PickKind kind, const char *title, const std::string &filter_patterns, const char *description,
                 char *answer, size_t size)
{
    PlatformFileFilter filter = {description, filter_patterns.c_str()};
    // The filter holds a pointer into filter_patterns, so the string must live until the dialog
    // returns.
    int filter_count = filter_patterns.empty() ? 0 : 1;
    switch (kind) {
    case PickKind::OpenFile:
        return platform_open_file_dialog(title ? title : "Select file", &filter, filter_count, answer, size);
    case PickKind::SaveFile:
        return platform_save_file_dialog(title ? title : "Save file", &filter, filter_count, answer, size);
    case PickKind::Folder:
        return platform_open_folder_dialog(title ? title : "Select folder", answer, size);
    }
    // Reached only for a kind outside the three cases; it answers as a cancel.
    return kPlatformDialogCancelled;
}

int try_pick(PickKind kind, const char *title, const char *const *patterns, int pattern_count,
             const char *description, char *output, int capacity)
{
    if (!output || capacity < 1)
        return -1;
    // The output is emptied before any dialog, so every 0 or -1 after this point leaves an empty
    // string.
    output[0] = '\0';
    // With a count below 1, any pointer passed in is dropped, so both the filter and the check are
    // skipped.
    if (pattern_count < 1)
        patterns = nullptr;
    // The answer buffer is one byte larger than capacity, and never smaller than kAnswerMax. An
    // answer that cannot fit is therefore seen whole and refused, not cut. For capacity 10, a
    // 10-byte path needs 11 bytes with its terminator, so the length check below refuses it.
    const size_t want = static_cast<size_t>(capacity) + 1;
    std::vector<char> answer(want > kAnswerMax ? want : kAnswerMax, '\0');
    int result = ask_platform(kind, title, joined_patterns(patterns, pattern_count), description, answer.data(),
                              answer.size());
    if (result != kPlatformDialogChosen)
        return result == kPlatformDialogNoService ? -1 : 0;
    size_t length = strlen(answer.data());
    if (length >= static_cast<size_t>(capacity)) {
        fprintf(stderr, "[launcher] the chosen path is %zu bytes long, more than the %d this picker holds; nothing "
                        "was chosen\n",
                length, capacity - 1);
        return 0;
    }
    if (kind == PickKind::OpenFile && patterns && !extension_allowed(answer.data(), patterns, pattern_count)) {
        platform_message_box(kPlatformMessageBoxWarning, title && title[0] ? title : "Select file", kRefusedText);
        return 0;
    }
    // length is below capacity here, so the path and its terminator fit.
    memcpy(output, answer.data(), length + 1);
    return 1;
}

int plain(int answer)
{
    return answer < 0 ? 0 : answer;
}

}  // namespace

int launcher_native_file_picker_available()
{
    return platform_dialogs_available();
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *description, char *output, int capacity)
{
    return try_pick(PickKind::OpenFile, title, patterns, pattern_count, description, output, capacity);
}

int launcher_try_pick_folder(const char *title, char *output, int capacity)
{
    return try_pick(PickKind::Folder, title, nullptr, 0, nullptr, output, capacity);
}

int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *description, char *output, int capacity)
{
    return try_pick(PickKind::SaveFile, title, patterns, pattern_count, description, output, capacity);
}

int launcher_pick_file(const char *title, const char *const *patterns, int pattern_count, const char *description,
                       char *output, int capacity)
{
    return plain(launcher_try_pick_file(title, patterns, pattern_count, description, output, capacity));
}

int launcher_pick_folder(const char *title, char *output, int capacity)
{
    return plain(launcher_try_pick_folder(title, output, capacity));
}

int launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                            const char *description, char *output, int capacity)
{
    return plain(launcher_try_pick_save_file(title, patterns, pattern_count, description, output, capacity));
}

int launcher_pick_rom(char *output, int capacity)
{
    // Without patterns there is no filter and no check, so any file is accepted.
    return launcher_pick_file("Select game file", nullptr, 0, nullptr, output, capacity);
}

int launcher_file_picker_selftest()
{
    const char *request = g_switches.tirvo_ui_picker_selftest;
    if (!request || !request[0] || strcmp(request, "0") == 0 || strcmp(request, "false") == 0)
        return 0;
    printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available());
    static char path[4096];
    int answer = launcher_try_pick_file("Select game file", nullptr, 0, nullptr, path, sizeof(path));
    printf("[picker-selftest] result=%d path=[%s]\n", answer == 1 ? 1 : 0, answer == 1 ? path : "");
    // output is a valid buffer here, so -1 can only mean that no dialog service exists.
    printf("[picker-selftest] builtin_fallback=%s\n", answer < 0 ? "yes" : "no");
    fflush(stdout);
    return 1;
}
