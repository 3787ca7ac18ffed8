// The launcher's frame, least form: the backdrop over the main viewport.
#include "launcher_ui/ui_frame.h"

#include "imgui.h"
#include "launcher_ui/ui_theme.h"

void draw_ui(LauncherModel *, const LauncherTheme *, float)
{
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    draw_crt_background(viewport->Pos, viewport->Size);
}
