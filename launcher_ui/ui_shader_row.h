// The video panel's shader row: the presets found under the launcher's assets/shaders folder, a file
// dialog for any other shader, a button that opens the presets folder in the desktop's file manager and
// a button that clears the choice. Threading: the launcher's main thread, inside a frame.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_theme.h"

struct LauncherModel;

struct ShaderPresetEntry {
    std::string label;  // the path below assets/shaders without extension, title-cased
    std::string path;   // the file's full path with '/' separators
};

// Sorted by label; rebuilt by every refresh_shader_presets.
extern std::vector<ShaderPresetEntry> g_shader_presets;

// Rescans assets/shaders (beside the program) for .glsl and .glslp files, skipping any whose path below
// it has a component starting with '_' or '.'. A missing folder gives an empty list; a walk error ends
// the scan with what was found.
void refresh_shader_presets();
// The preset path and the stored path name the same existing file (the stored path taken against the
// working directory, else against the program's folder). Empty or null stored path: false.
bool shader_path_matches(const std::string &preset_path, const char *stored);
// Nothing for a null model or when the descriptor does not offer shaders.
void draw_shader_row(LauncherModel *model, const LauncherTheme *theme);
