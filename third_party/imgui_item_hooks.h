// The item hooks of Dear ImGui's test engine, compiled into our imgui library (IMGUI_ENABLE_TEST_ENGINE).
// ImGui calls them only while a context's TestEngineHookItems flag is set, which the program never sets:
// there they cost one flag test per item. A test installs a recorder here and sets the flag on its own
// context to learn each item's id, rectangle and label.
// Threading: the thread that runs the ImGui frame.
#pragma once

#include "imgui.h"

struct ImGuiItemHooks {
    // An item was added: its id and screen rectangle (min, max).
    void (*item_add)(ImGuiContext *ctx, ImGuiID id, ImVec2 min, ImVec2 max);
    // The label ImGui gives the item (may be null) and its status flags.
    void (*item_info)(ImGuiContext *ctx, ImGuiID id, const char *label, int flags);
};

// Copies the hooks (null: no recorder; every hook returns at once).
void imgui_item_hooks_install(const ImGuiItemHooks *hooks);
