// The runtime settings overlay's Dear ImGui view: a centred window with the sections and the current page
// (two columns when the window is wide enough, else one), number buttons, a text field, a footer with the
// hint, the status and "Resume", and the toast as a small window of its own. A touch layout scales the
// theme's metrics and the font to the display's shorter side.
// Threading: the thread that runs the ImGui frame.
#include "launcher/runtime_ui_imgui.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Both names start with "##", so ImGui uses them only as IDs and shows no title text. The window
// and the toast need different IDs to stay separate windows.
constexpr const char *kWindowName = "##tirvo-runtime-ui";
constexpr const char *kToastName = "##tirvo-runtime-ui-toast";

// Theme colours are four floats in RGBA order. alpha_scale multiplies only the alpha, so the
// overlay's opacity fades a colour without changing its hue.
ImVec4 colour(const float c[4], float alpha_scale = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale); }
// ImGui::GetColorU32 with an ImVec4 also multiplies by the style's current alpha. Draw-list text
// inside a BeginDisabled block is therefore dimmed like the widgets around it.
ImU32 colour_u32(const float c[4], float alpha_scale = 1.0f) { return ImGui::GetColorU32(colour(c, alpha_scale)); }

// The theme's metrics as this frame uses them (scaled in the touch layout) and the window's place.
struct Layout {
    bool touch = false;
    float v = 0.0f;  // shorter display side
    // Each of these is the theme's value multiplied by make_layout's touch factor, or copied as is
    // on the desktop.
    float gap = 0.0f, pad = 0.0f, pad_large = 0.0f, radius_small = 0.0f, radius = 0.0f, row_h = 0.0f;
    ImVec2 pos, size;
    // True when the sections list fits beside the current page instead of replacing it.
    bool two_columns = false;
};

// Builds the frame's metrics and centred window rectangle from the display size; it is recomputed
// every frame, so it follows display resizes.
Layout make_layout(const TirvoRuntimeUi *ui, const LauncherTheme &theme, ImVec2 display)
{
    Layout l;
    l.touch = (ui->desc.flags & kTirvoRuntimeUiTouchLayout) != 0;
    l.v = std::min(display.x, display.y);
    // The touch layout aims for a row height of 8.5% of the shorter side, held within 92..124 px,
    // and scales every metric by the same factor. Example: v = 1080 gives 91.8, which clamps to
    // 92; with a theme row height of 40, k = 2.3. The theme's row_height must be nonzero here.
    float k = l.touch ? std::clamp(0.085f * l.v, 92.0f, 124.0f) / theme.row_height : 1.0f;
    l.gap = theme.gap * k;
    l.pad = theme.pad * k;
    l.pad_large = theme.pad_large * k;
    l.radius_small = theme.radius_small * k;
    l.radius = theme.radius * k;
    l.row_h = theme.row_height * k;
    if (l.touch) {
        // The margin is at least 20 px, or 2.5% of the shorter side when that is larger (1080
        // gives 27 px).
        float margin = std::max(20.0f, 0.025f * l.v);
        l.size = ImVec2(display.x - 2.0f * margin, display.y - 2.0f * margin);
        l.two_columns = l.size.x >= 900.0f;
    } else {
        // On the desktop the window is capped at 780 x 680 and keeps a 24 px margin on each side.
        // Example: 1280 x 720 gives 780 x 672, and 780 >= 640 selects two columns.
        l.size = ImVec2(std::min(display.x - 48.0f, 780.0f), std::min(display.y - 48.0f, 680.0f));
        l.two_columns = l.size.x >= 640.0f;
    }
    // Centres the window on the display, whichever size branch was taken.
    l.pos = ImVec2((display.x - l.size.x) * 0.5f, (display.y - l.size.y) * 0.5f);
    return l;
}

// Counts its own pushes so the destructor pops exactly that many colours and vars. A StylePush
// declared before ImGui::Begin outlives ImGui::End, so the pushed style covers the whole window.
struct StylePush {
    int vars = 0;
    int colours = 0;
    void var(ImGuiStyleVar idx, float value)
    {
        ImGui::PushStyleVar(idx, value);
        vars++;
    }
    void var(ImGuiStyleVar idx, ImVec2 value)
    {
        ImGui::PushStyleVar(idx, value);
        vars++;
    }
    void col(ImGuiCol idx, ImVec4 value)
    {
        ImGui::PushStyleColor(idx, value);
        colours++;
    }
    ~StylePush()
    {
        ImGui::PopStyleColor(colours);
        ImGui::PopStyleVar(vars);
    }
};

// Opacity scales only the window and child backgrounds; the border, text and controls stay at full
// theme alpha. In the touch layout the scrollbar and slider grabs grow to at least 30 px, or 1.5 x
// pad_large when that is larger.
void push_window_style(StylePush &style, const Layout &l, const LauncherTheme &t, float opacity)
{
    style.var(ImGuiStyleVar_WindowRounding, l.radius);
    style.var(ImGuiStyleVar_ChildRounding, l.radius_small);
    style.var(ImGuiStyleVar_FrameRounding, l.radius_small);
    style.var(ImGuiStyleVar_WindowPadding, ImVec2(l.pad_large, l.pad_large));
    style.var(ImGuiStyleVar_ItemSpacing, ImVec2(l.gap, l.gap));
    if (l.touch) {
        float grab = std::max(30.0f, 1.5f * l.pad_large);
        style.var(ImGuiStyleVar_ScrollbarSize, grab);
        style.var(ImGuiStyleVar_GrabMinSize, grab);
    }
    style.col(ImGuiCol_WindowBg, colour(t.bg, 0.98f * opacity));
    style.col(ImGuiCol_ChildBg, colour(t.panel, 0.96f * opacity));
    style.col(ImGuiCol_Border, colour(t.border));
    style.col(ImGuiCol_Text, colour(t.text));
    style.col(ImGuiCol_TextDisabled, colour(t.text_dim));
    style.col(ImGuiCol_Header, colour(t.control_hover));
    style.col(ImGuiCol_HeaderHovered, colour(t.panel_raised));
    style.col(ImGuiCol_HeaderActive, colour(t.accent_deep));
    style.col(ImGuiCol_Button, colour(t.control));
    style.col(ImGuiCol_ButtonHovered, colour(t.control_hover));
    style.col(ImGuiCol_ButtonActive, colour(t.accent_deep));
}

// Everything one frame of the window needs.
struct View {
    TirvoRuntimeUi *ui;
    const LauncherTheme *t;
    Layout l;
    float button_h = 0.0f;  // the touch layout's button height; the frame height otherwise
    bool stop = false;      // the page changed under the rows: draw no more of them this frame
};

// The title falls back to "Settings" when the descriptor gives none.
void draw_header(View &v)
{
    const TirvoRuntimeUiDesc &d = v.ui->desc;
    float start_x = ImGui::GetCursorPosX();
    float avail = ImGui::GetContentRegionAvail().x;
    ImGui::TextColored(colour(v.t->link), "%s", d.title ? d.title : "Settings");
    if (d.subtitle && d.subtitle[0]) {
        // Right-aligns the subtitle. The max() keeps it from starting left of the content region
        // when it is wider than the available space.
        ImGui::SameLine(std::max(start_x, start_x + avail - ImGui::CalcTextSize(d.subtitle).x));
        ImGui::TextDisabled("%s", d.subtitle);
    }
    ImGui::Separator();
}

// With click_enters (single column), a click enters the section and ends the loop, because the
// list is replaced by the page. Otherwise a click or a hover only selects, so the page beside the
// list follows the pointer.
void draw_sections(View &v, bool click_enters)
{
    TirvoRuntimeUi *ui = v.ui;
    for (int32_t i = 0; i < int32_t(ui->sections.size()); i++) {
        // The index is used as the ID, so two sections with the same name still get distinct
        // widgets.
        ImGui::PushID(i);
        bool clicked = ImGui::Selectable(ui->sections[size_t(i)].c_str(), i == ui->section, 0, ImVec2(0, v.l.row_h));
        bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (clicked && click_enters) {
            tirvo_runtime_ui_enter_section(ui, i);
            break;
        }
        if ((clicked || hovered) && i != ui->section)
            tirvo_runtime_ui_select_section(ui, i);
    }
}

// Builds a row's right-hand text from the model's current value. Actions always read "OPEN", and
// an empty text value reads "(not set)".
std::string value_text(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem &item)
{
    // The buffer is sized to the overlay's edit buffer, so a text value cut to it matches what the
    // edit field can hold.
    char buffer[kTirvoRuntimeUiEditSize];
    if (item.type == kTirvoRuntimeUiAction)
        return "OPEN";
    if (item.type == kTirvoRuntimeUiText) {
        tirvo_runtime_ui_current_text(ui, &item, buffer, sizeof buffer);
        return buffer[0] ? buffer : "(not set)";
    }
    int32_t value = 0;
    // A value the model cannot read shows "Unavailable" for switches, choices and numbers alike.
    if (!tirvo_runtime_ui_current_value(ui, &item, &value))
        return "Unavailable";
    if (item.type == kTirvoRuntimeUiSwitch)
        return value ? "On" : "Off";
    // A choice item without a label array falls through to the plain number formatting below.
    if (item.type == kTirvoRuntimeUiChoice && item.choices) {
        // When choice_count is zero, the count comes from the value range, computed in 64 bits so
        // a full int32 range cannot overflow. Example: min 0, max 3 gives 4 choices.
        int64_t n = item.choice_count ? int64_t(item.choice_count) : int64_t(item.max) - item.min + 1;
        int64_t index = -1;
        // With explicit choice_values, the label is the first one whose value matches. Without
        // them, the value counts up from min (value 2 with min 1 gives label index 1).
        if (item.choice_values) {
            for (int64_t k = 0; k < n; k++)
                if (item.choice_values[k] == value) {
                    index = k;
                    break;
                }
        } else {
            index = int64_t(value) - item.min;
        }
        // A value outside the labels, or a null label, shows "Unavailable" instead of reading past
        // the array.
        if (index < 0 || index >= n || !item.choices[index])
            return "Unavailable";
        return item.choices[index];
    }
    // This one key is shown in hundredths with an "x" suffix: 150 becomes "1.50x".
    if (item.key && std::strcmp(item.key, "input.gyro_sensitivity") == 0)
        std::snprintf(buffer, sizeof buffer, "%.2fx", double(value) / 100.0);
    else
        std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

// The "-" and "+" buttons of a number row; returns their share of the row's right side.
float draw_number_buttons(View &v, int32_t index, ImVec2 row_min, ImVec2 row_max)
{
    const Layout &l = v.l;
    float bw = l.touch ? std::max(76.0f, 0.9f * l.row_h) : 38.0f;
    float bh = l.touch ? v.button_h : ImGui::GetFrameHeight();
    float spacing = l.touch ? 12.0f : 6.0f;
    // Right-aligns the pair one gap inside the row's right edge. Example: on the desktop, the "-"
    // button starts 2 x 38 + 6 + gap before row_max.x.
    float x = row_max.x - l.gap - 2.0f * bw - spacing;
    // Centres the buttons vertically in the row, which is taller than a button when it has a help
    // line.
    float y = row_min.y + (row_max.y - row_min.y - bh) * 0.5f;
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (ImGui::Button("-", ImVec2(bw, bh))) {
        tirvo_runtime_ui_select_entry(v.ui, index);
        tirvo_runtime_ui_adjust_current(v.ui, -1, 1, 0);
    }
    ImGui::SameLine(0.0f, spacing);
    if (ImGui::Button("+", ImVec2(bw, bh))) {
        tirvo_runtime_ui_select_entry(v.ui, index);
        tirvo_runtime_ui_adjust_current(v.ui, 1, 1, 0);
    }
    // The caller shifts the value text left by this width, so the value sits just left of the
    // buttons.
    return 2.0f * bw + spacing + l.gap;
}

// The "##edit" field over the overlay's edit buffer; Enter commits, Escape or another active control ends.
void draw_edit_field(View &v, const TirvoRuntimeUiItem &item, ImVec2 row_min, ImVec2 row_max)
{
    const Layout &l = v.l;
    float row_w = row_max.x - row_min.x;
    float w = l.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
    float y = row_min.y + (row_max.y - row_min.y - ImGui::GetFrameHeight()) * 0.5f;
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(row_max.x - l.pad - w, y));
    // Focus is requested only while no control is active, so the field takes the keyboard when it
    // appears. It does not keep reclaiming focus from a control the user has just pressed.
    if (!ImGui::IsAnyItemActive())
        ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(w);
    // EnterReturnsTrue makes InputText report true only on Enter, not on each edit. AutoSelectAll
    // selects the existing text when focused, so typing replaces it.
    bool entered = ImGui::InputText("##edit", v.ui->edit, sizeof v.ui->edit,
                                    ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    bool active = ImGui::IsItemActive();
    if (entered) {
        tirvo_runtime_ui_commit_text(v.ui, &item, v.ui->edit);
        tirvo_runtime_ui_end_text_input(v.ui);
    } else if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || (!active && ImGui::IsAnyItemActive())) {
        tirvo_runtime_ui_end_text_input(v.ui);
    }
}

// Draws one setting: a full-width selectable, with the label, value and help painted onto its
// rectangle by the draw list, so they take no layout space or IDs.
void draw_item_row(View &v, int32_t index, const TirvoRuntimeUiItem &item)
{
    TirvoRuntimeUi *ui = v.ui;
    const LauncherTheme &t = *v.t;
    const Layout &l = v.l;
    bool has_help = item.help && item.help[0];
    // Read once, so BeginDisabled and EndDisabled stay paired even if the click below changes
    // whether the item is enabled.
    bool enabled = tirvo_runtime_ui_item_enabled(ui, &item) != 0;
    bool selected = ui->in_section && ui->entry == index;
    bool editing = selected && item.type == kTirvoRuntimeUiText && tirvo_runtime_ui_wants_text_input(ui);
    // Number and text rows put widgets on top of the selectable, so the selectable must allow
    // overlap for those widgets to receive clicks.
    bool has_controls = item.type == kTirvoRuntimeUiNumber || item.type == kTirvoRuntimeUiText;
    std::string value = value_text(ui, item);

    if (!enabled)
        ImGui::BeginDisabled();
    // A row with help is one gap taller, to make room for the second line.
    float h = l.row_h + (has_help ? l.gap : 0.0f);
    bool clicked = ImGui::Selectable("##setting", selected, has_controls ? ImGuiSelectableFlags_AllowOverlap : 0,
                                     ImVec2(0.0f, h));
    // AllowWhenDisabled lets hovering a disabled row still move the selection to it.
    bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImVec2 row_min = ImGui::GetItemRectMin(), row_max = ImGui::GetItemRectMax();
    if (clicked) {
        tirvo_runtime_ui_select_entry(ui, index);
        // Number rows change only through their buttons. Every other type reacts to a click on the
        // row through a +1 adjustment.
        if (item.type != kTirvoRuntimeUiNumber)
            tirvo_runtime_ui_adjust_current(ui, 1, 1, 0);
    } else if (hovered) {
        tirvo_runtime_ui_select_entry(ui, index);
    }

    float controls_w = 0.0f;
    // A disabled number row draws no buttons, so its value stays against the row's right edge.
    if (item.type == kTirvoRuntimeUiNumber && enabled)
        controls_w = draw_number_buttons(v, index, row_min, row_max);

    ImDrawList *draw = ImGui::GetWindowDrawList();
    float line_h = ImGui::GetTextLineHeight();
    // Disabled labels use the dim colour at 65% alpha.
    ImU32 label_colour = enabled ? colour_u32(t.text) : colour_u32(t.text_dim, 0.65f);
    draw->AddText(ImVec2(row_min.x + l.pad, row_min.y + l.gap), label_colour, item.label ? item.label : "");
    // While editing, the field takes the value's place instead of drawing over it.
    if (editing && enabled) {
        draw_edit_field(v, item, row_min, row_max);
    } else {
        float value_w = ImGui::CalcTextSize(value.c_str()).x;
        // Only the selected, enabled row shows its value in the link colour.
        ImU32 value_colour = selected && enabled ? colour_u32(t.link) : colour_u32(t.text_dim);
        draw->AddText(ImVec2(row_max.x - l.pad - controls_w - value_w, row_min.y + l.gap), value_colour,
                      value.c_str());
    }
    // The help line starts one text line plus 2 px below the label.
    if (has_help)
        draw->AddText(ImVec2(row_min.x + l.pad, row_min.y + l.gap + line_h + 2.0f), colour_u32(t.text_dim),
                      item.help);
    if (!enabled)
        ImGui::EndDisabled();
}

// A folder row shows its name followed by "  >".
void draw_folder_row(View &v, int32_t index, const char *name)
{
    // 300 bytes hold a 255-character name from draw_items plus the three-character suffix;
    // snprintf cuts and terminates anything longer.
    char label[300];
    std::snprintf(label, sizeof label, "%s  >", name);
    bool selected = v.ui->in_section && v.ui->entry == index;
    // Entering a folder replaces the page's entries, so stop is set to keep later indices from
    // being drawn against the new page.
    if (ImGui::Selectable(label, selected, 0, ImVec2(0.0f, v.l.row_h))) {
        tirvo_runtime_ui_select_entry(v.ui, index);
        tirvo_runtime_ui_enter_folder(v.ui, index);
        v.stop = true;
    } else if (ImGui::IsItemHovered()) {
        tirvo_runtime_ui_select_entry(v.ui, index);
    }
}

// The entry count is read once. The loop relies on stop to end when a row changes the page
// mid-loop.
void draw_items(View &v)
{
    int32_t count = tirvo_runtime_ui_page_entry_count(v.ui);
    for (int32_t i = 0; i < count && !v.stop; i++) {
        char name[256];
        // A null result means the entry is a folder, whose name is written into name.
        const TirvoRuntimeUiItem *item = tirvo_runtime_ui_page_entry(v.ui, i, name, sizeof name);
        // Every item row uses the same "##setting" label, so this per-index ID keeps their widget
        // IDs distinct.
        ImGui::PushID(i);
        if (item)
            draw_item_row(v, i, *item);
        else
            draw_folder_row(v, i, name);
        ImGui::PopID();
    }
}

// The Back button appears inside a folder, or in the single-column view where it also leaves the
// section. It leaves the folder first and the section only at the top level.
void draw_page_heading(View &v, bool back_leaves_section)
{
    TirvoRuntimeUi *ui = v.ui;
    if (ui->depth > 0 || back_leaves_section) {
        if (ImGui::SmallButton("< Back")) {
            if (ui->depth > 0)
                tirvo_runtime_ui_leave_folder(ui);
            else
                tirvo_runtime_ui_leave_section(ui);
            // The page just changed, so the caller must not draw the old entries this frame.
            v.stop = true;
        }
    }
    // The model writes the page's title into this buffer, cut to its 256 bytes.
    char title[256];
    tirvo_runtime_ui_page_title(ui, title, sizeof title);
    ImGui::TextColored(colour(v.t->link), "%s", title);
    ImGui::Separator();
}

// In two columns, the sections list is 20% of the window wide in the touch layout (held within
// 280..520 px), or 190 px on the desktop. The page takes the rest. In one column, the child shows
// either the section list or the current section's page.
void draw_content(View &v, float height)
{
    const Layout &l = v.l;
    if (l.two_columns) {
        float sections_w = l.touch ? std::clamp(0.2f * l.size.x, 280.0f, 520.0f) : 190.0f;
        ImGui::BeginChild("##sections", ImVec2(sections_w, height));
        draw_sections(v, false);
        ImGui::EndChild();
        ImGui::SameLine();
        // A width of 0 makes the child fill the remaining width next to the sections list.
        ImGui::BeginChild("##items", ImVec2(0.0f, height));
        draw_page_heading(v, false);
        if (!v.stop)
            draw_items(v);
        ImGui::EndChild();
        return;
    }
    ImGui::BeginChild("##content", ImVec2(0.0f, height));
    if (v.ui->in_section) {
        draw_page_heading(v, true);
        if (!v.stop)
            draw_items(v);
    } else {
        draw_sections(v, true);
    }
    ImGui::EndChild();
}

// Draws the hint line, the status message while it lasts, and a right-aligned "Resume" button that
// closes the overlay.
void draw_footer(View &v)
{
    TirvoRuntimeUi *ui = v.ui;
    const Layout &l = v.l;
    ImGui::Separator();
    float start_x = ImGui::GetCursorPosX();
    float avail = ImGui::GetContentRegionAvail().x;
    if (l.touch) {
        ImGui::TextDisabled("Tap a section or setting");
    } else {
        const char *select = ui->desc.select_label ? ui->desc.select_label : "Select";
        const char *back = ui->desc.back_label ? ui->desc.back_label : "Back";
        // The descriptor's select and back labels default to "Select" and "Back".
        ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate", select, back);
    }
    if (ui->status_frames > 0) {
        ImGui::SameLine();
        ImGui::TextColored(colour(v.t->link), "%s", ui->status);
        // The status counts down in 60 Hz frames whatever the real frame rate: at 30 fps each
        // frame subtracts 2. It counts only while the window is drawn.
        tirvo_runtime_ui_tick_status(ui, 60.0f * ImGui::GetIO().DeltaTime);
    }
    // The button is as wide as its text plus pad_large on each side; touch makes it at least 320
    // px and button_h tall. A height of 0 uses ImGui's frame height.
    float w = 2.0f * l.pad_large + ImGui::CalcTextSize("Resume").x;
    float h = 0.0f;
    if (l.touch) {
        w = std::max(w, 320.0f);
        h = v.button_h;
    }
    // Right-aligned the same way as the header's subtitle, never left of the content start.
    ImGui::SameLine(std::max(start_x, start_x + avail - w));
    if (ImGui::Button("Resume", ImVec2(w, h)))
        tirvo_runtime_ui_close(ui);
}

// The window is fixed in place, size and style. The content's height is what remains after the
// header, minus the space reserved for the footer.
void draw_window(TirvoRuntimeUi *ui, const LauncherTheme &theme, const Layout &layout)
{
    StylePush style;
    push_window_style(style, layout, theme, ui->opacity);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    // ImGui's keyboard and gamepad navigation is enabled in this window only while the model wants
    // text input.
    if (!tirvo_runtime_ui_wants_text_input(ui))
        flags |= ImGuiWindowFlags_NoNav;
    float font_scale = 1.0f;
    // The touch font targets 3.6% of the shorter side, held within 34..48 px, as a multiple of the
    // current font size kept within 1..4. Example: v = 1080 gives 38.88 px, so a 13 px font is
    // scaled about 2.99 times and never shrunk.
    if (layout.touch)
        font_scale = std::clamp(std::clamp(0.036f * layout.v, 34.0f, 48.0f) / ImGui::GetFontSize(), 1.0f, 4.0f);
    // ImGuiCond_Always reapplies the position and size each frame, so the window follows the
    // display.
    ImGui::SetNextWindowPos(layout.pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(layout.size, ImGuiCond_Always);
    // ImGui::End is called whatever Begin returns, as ImGui requires.
    if (ImGui::Begin(kWindowName, nullptr, flags)) {
        // The window's own font size (what SetWindowFontScale did before ImGui 1.92).
        if (layout.touch)
            ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase * font_scale);
        // button_h is computed after the font push, so the frame height it uses reflects the
        // scaled font.
        View v{ui, &theme, layout};
        v.button_h = layout.touch ? std::max(0.82f * layout.row_h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        draw_header(v);
        // The footer's height is reserved before the content is drawn. It is two gaps and a button
        // in the touch layout, or one spaced text line, pad_large and 2 px on the desktop.
        float footer_h = layout.touch ? 2.0f * layout.gap + v.button_h
                                      : ImGui::GetTextLineHeightWithSpacing() + layout.pad_large + 2.0f;
        // A child height of 0 would mean "fill the rest" in ImGui and push the footer out of the
        // window, so the height is at least 1.
        float content_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer_h);
        draw_content(v, content_h);
        draw_footer(v);
        if (layout.touch)
            ImGui::PopFont();
    }
    ImGui::End();
}

// The toast is drawn whether the overlay is open or not: a self-sizing window centred at the top
// of the display, one pad_large down. The flags keep it from taking the mouse, focus or
// navigation.
void draw_toast(TirvoRuntimeUi *ui, const LauncherTheme &t, const Layout &l, ImVec2 display)
{
    if (!tirvo_runtime_ui_toast_visible(ui))
        return;
    StylePush style;
    style.var(ImGuiStyleVar_WindowRounding, l.radius);
    style.var(ImGuiStyleVar_WindowPadding, ImVec2(l.pad_large, l.pad));
    style.var(ImGuiStyleVar_WindowBorderSize, 1.0f);
    style.col(ImGuiCol_Border, colour(t.link, 0.85f));
    style.col(ImGuiCol_WindowBg, colour(t.panel));
    style.col(ImGuiCol_Text, colour(t.text));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoNav;
    // The pivot (0.5, 0) centres the window horizontally on the given point.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, l.pad_large), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    // Overrides the background alpha of the WindowBg colour pushed above, so the toast fades with
    // the overlay's opacity.
    ImGui::SetNextWindowBgAlpha(0.92f * ui->opacity);
    if (ImGui::Begin(kToastName, nullptr, flags)) {
        // The title and the body are each optional, and the separator appears only when both are
        // present.
        bool has_title = ui->toast_title[0] != '\0', has_body = ui->toast_body[0] != '\0';
        if (has_title)
            ImGui::TextColored(colour(t.link), "%s", ui->toast_title);
        if (has_title && has_body)
            ImGui::Separator();
        if (has_body)
            ImGui::TextUnformatted(ui->toast_body);
    }
    ImGui::End();
}

}  // namespace

// WithinFrameScope (from imgui_internal) is true only between NewFrame and EndFrame, so a call
// outside a frame draws nothing. The layout is built even while the overlay is closed because the
// toast uses its metrics.
void tirvo_runtime_ui_render_imgui(TirvoRuntimeUi *ui)
{
    ImGuiContext *context = ImGui::GetCurrentContext();
    if (!ui || !context || !context->WithinFrameScope)
        return;
    // The theme is looked up from the descriptor's console code on every call.
    LauncherTheme theme = launcher_theme_by_name(nullptr, ui->desc.system);
    ImVec2 display = ImGui::GetIO().DisplaySize;
    Layout layout = make_layout(ui, theme, display);
    if (tirvo_runtime_ui_is_open(ui)) {
        // dim in 0..1 becomes the backdrop's alpha: 0.5 gives lround(127.5) = 128. The backdrop
        // goes on the background draw list, behind every ImGui window.
        int alpha = int(std::lround(255.0f * ui->dim));
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), display, IM_COL32(0, 0, 0, alpha));
        draw_window(ui, theme, layout);
    }
    draw_toast(ui, theme, layout, display);
}

void tirvo_runtime_ui_imgui_value_text(const TirvoRuntimeUi *ui, const TirvoRuntimeUiItem *item, char *buffer,
                                       size_t capacity)
{
    if (!buffer || capacity == 0)
        return;
    // The temporary string lives until the end of the full expression, so c_str() stays valid
    // during snprintf. A null ui or item gives an empty string.
    std::snprintf(buffer, capacity, "%s", ui && item ? value_text(ui, *item).c_str() : "");
}
