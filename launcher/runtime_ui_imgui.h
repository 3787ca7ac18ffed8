// The runtime settings overlay drawn with Dear ImGui: the front end calls it inside its own ImGui frame
// (between NewFrame and Render) and it draws the open overlay, styled by the launcher theme of the
// descriptor's console code, and the toast. It keeps no state; it reads and changes the overlay through
// the model's operations. Threading: the thread that runs the ImGui frame.
#pragma once

#include "launcher/launcher_theme.h"
#include "overlays/tirvo_runtime_ui.h"

// Nothing for a null overlay or without a current ImGui context.
void tirvo_runtime_ui_render_imgui(TirvoRuntimeUi *ui);
// The value text this view shows on an item's row ("On", a choice's label, "OPEN", "Unavailable", ...),
// cut to capacity - 1 and terminated.
void tirvo_runtime_ui_imgui_value_text(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, char *buffer,
                                       size_t capacity);
