// Our definitions of ImGui's test-engine hooks: they pass items on to the installed recorder, if any.
#include "third_party/imgui_item_hooks.h"

#include "imgui_internal.h"

static ImGuiItemHooks s_hooks;

void imgui_item_hooks_install(const ImGuiItemHooks *hooks)
{
    s_hooks = hooks ? *hooks : ImGuiItemHooks{};
}

void ImGuiTestEngineHook_ItemAdd(ImGuiContext *ctx, ImGuiID id, const ImRect &bb, const ImGuiLastItemData *)
{
    if (s_hooks.item_add)
        s_hooks.item_add(ctx, id, bb.Min, bb.Max);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext *ctx, ImGuiID id, const char *label, ImGuiItemStatusFlags flags)
{
    if (s_hooks.item_info)
        s_hooks.item_info(ctx, id, label, (int)flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext *, const char *, ...) {}

const char *ImGuiTestEngine_FindItemDebugLabel(ImGuiContext *, ImGuiID)
{
    return nullptr;
}
