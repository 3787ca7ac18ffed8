// Launcher widgets: neon_cta, eyebrow_tracked, state_mark, the exact-text button, entry and combo, elide_left.
#include "launcher_ui/ui_widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui_internal.h"
#include "launcher/launcher_i18n.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_time.h"

static const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

static uint64_t s_redraw_at_ns;  // the earliest redraw asked for since the loop last took it; 0: none

bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool arrow)
{
    const LauncherTheme &t = *g_th;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float r = t.radius_small;
    if (!enabled)
        ImGui::BeginDisabled();
    bool pressed = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_EnableNav);
    bool hovered = enabled && ImGui::IsItemHovered();
    // The ring marks the keyboard or pad focus; ImGui keeps the focus on the button after a mouse click
    // too, but hides its own cursor then, and so does the ring.
    bool focused = ImGui::IsItemFocused() && ImGui::GetCurrentContext()->NavCursorVisible;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec2 end(pos.x + size.x, pos.y + size.y);

    if (enabled) {
        float g = hovered ? 0.16f : 0.1f;
        for (int n = 6; n >= 1; n--) {
            float grow = 2.0f * (float)n;
            ImVec4 c = ui_color(t.accent);
            c.w *= (float)(7 - n) * g / 6.0f;
            dl->AddRectFilled(ImVec2(pos.x - grow, pos.y - grow), ImVec2(end.x + grow, end.y + grow),
                              ImGui::GetColorU32(c), r + grow);
        }
        dl->AddRectFilled(pos, end, ImGui::GetColorU32(ui_color(t.accent_deep)), r);
        dl->PushClipRect(pos, end, true);
        ImU32 top = ImGui::GetColorU32(ui_color(t.accent)), bottom = ImGui::GetColorU32(ui_color(t.accent_deep));
        dl->AddRectFilledMultiColor(pos, end, top, top, bottom, bottom);
        dl->PopClipRect();
        ImVec4 outline = ui_color(t.accent);
        outline.w *= hovered ? 0.9f : 0.5f;
        dl->AddRect(pos, end, ImGui::GetColorU32(outline), r, 0, 1.0f);
    } else {
        // Disabled: no glow and no accent, a flat control in the plain button colours with a dimmed label,
        // so that it does not read as the thing to press.
        dl->AddRectFilled(pos, end, ImGui::GetColorU32(ui_color(t.control)), r);
        dl->AddRect(pos, end, ImGui::GetColorU32(ui_color(t.border)), r, 0, 1.0f);
    }
    if (focused)
        dl->AddRect(ImVec2(pos.x - 2, pos.y - 2), ImVec2(end.x + 2, end.y + 2),
                    ImGui::GetColorU32(ui_color(t.focus)), r + 2.0f, 0, t.outline_width);

    ImU32 ink = ImGui::GetColorU32(ui_color(enabled ? t.on_accent : t.text_dim));
    float text_w = ImGui::CalcTextSize(label, nullptr, true).x;
    float content = arrow ? text_w + 21.0f : text_w;
    float x0 = pos.x + (size.x - content) * 0.5f;
    float cy = pos.y + size.y * 0.5f;
    if (arrow) {
        float half = 11.0f * 0.55f;
        dl->AddTriangleFilled(ImVec2(x0, cy - half), ImVec2(x0, cy + half), ImVec2(x0 + 11.0f, cy), ink);
        x0 += 21.0f;
    }
    const char *label_end = ImGui::FindRenderedTextEnd(label);
    dl->AddText(ImVec2(x0, cy - ImGui::GetTextLineHeight() * 0.5f), ink, label, label_end);
    if (!enabled)
        ImGui::EndDisabled();
    return pressed && enabled;
}

void eyebrow_tracked(const char *text)
{
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float h = ImGui::GetTextLineHeight();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 col = ImGui::GetColorU32(ui_color(g_th->link));
    dl->AddRectFilled(ImVec2(pos.x, pos.y + 0.12f * h), ImVec2(pos.x + 3.0f, pos.y + 0.9f * h), col, 1.5f);
    float x = pos.x + 10.0f;
    for (const char *p = text ? text : ""; *p; p++) {
        char one[2] = {*p, 0};
        dl->AddText(ImVec2(x, pos.y), col, one);
        x += ImGui::CalcTextSize(one).x + 2.2f;
    }
    // An empty heading still reserves its line, with no width beyond the bar's start.
    ImGui::Dummy(ImVec2(text && *text ? x - pos.x : 0.0f, h));
    ImGui::Spacing();
}

void warn_note(const char *text, const LauncherTheme &theme)
{
    if (!text || !text[0])
        return;
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme.warn));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void state_mark(bool ok, const LauncherTheme &theme)
{
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float h = ImGui::GetTextLineHeight();
    float cy = pos.y + 0.5f * h;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (ok) {
        ImU32 col = ImGui::GetColorU32(ui_color(theme.ok));
        ImVec2 a(pos.x + 0.16f * h, pos.y + 0.5f * h), b(pos.x + 0.4f * h, cy + 0.26f * h),
            c(pos.x + 0.84f * h, cy - 0.26f * h);
        dl->AddLine(a, b, col, 2.0f);
        dl->AddLine(b, c, col, 2.0f);
    } else {
        ImU32 col = ImGui::GetColorU32(ui_color(theme.warn));
        dl->AddLine(ImVec2(pos.x + 0.22f * h, cy - 0.24f * h), ImVec2(pos.x + 0.78f * h, cy + 0.24f * h), col, 2.0f);
        dl->AddLine(ImVec2(pos.x + 0.78f * h, cy - 0.24f * h), ImVec2(pos.x + 0.22f * h, cy + 0.24f * h), col, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

// Texts without '#' go to ImGui as labels (what ImGui shows and records is the text itself); the others are
// drawn over an item that carries only the id.
static bool plain_label(const char *text)
{
    return std::strchr(text, '#') == nullptr;
}

// Draws text the way ImGui draws an item's label (no "##" rule), and logs it as ImGui logs that kind of
// label (buttons between "[" and "]", entries bare).
static void exact_text(ImVec2 min, ImVec2 max, const char *text, ImVec2 text_size, ImVec2 align, const ImRect *clip,
                       bool button)
{
    const char *end = text + std::strlen(text);
    ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), min, max, text, end, &text_size, align, clip);
    if (ImGui::GetCurrentContext()->LogEnabled) {
        ImGui::LogSetNextTextDecoration(button ? "[" : nullptr, button ? "]" : nullptr);
        ImGui::LogRenderedText(&min, text, end);
    }
}

bool text_button(const char *text, const char *id, ImVec2 size)
{
    if (!text)
        text = "";
    if (plain_label(text))
        return ImGui::Button((std::string(text) + "###" + id).c_str(), size);
    const ImGuiStyle &style = ImGui::GetStyle();
    const ImVec2 text_size = ImGui::CalcTextSize(text, nullptr, false);
    const ImVec2 frame =
        ImGui::CalcItemSize(size, text_size.x + style.FramePadding.x * 2.0f, text_size.y + style.FramePadding.y * 2.0f);
    const bool pressed = ImGui::Button((std::string("###") + id).c_str(), frame);
    const ImRect bb(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    exact_text(ImVec2(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y),
               ImVec2(bb.Max.x - style.FramePadding.x, bb.Max.y - style.FramePadding.y), text, text_size,
               style.ButtonTextAlign, &bb, true);
    return pressed;
}

bool text_selectable(const char *text, bool selected, ImGuiSelectableFlags flags)
{
    if (!text)
        text = "";
    if (plain_label(text))
        return ImGui::Selectable(text, selected, flags);
    const ImVec2 text_size = ImGui::CalcTextSize(text, nullptr, false);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool chosen = ImGui::Selectable("###text_selectable", selected, flags, ImVec2(0.0f, text_size.y));
    const bool disabled = (flags & ImGuiSelectableFlags_Disabled) != 0;
    if (disabled)
        ImGui::BeginDisabled();
    exact_text(pos, ImVec2(ImGui::GetItemRectMax().x, pos.y + text_size.y), text, text_size,
               ImGui::GetStyle().SelectableTextAlign, nullptr, false);
    if (disabled)
        ImGui::EndDisabled();
    // The text's width counts towards the list's, as a label's would.
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, pos.x + text_size.x);
    return chosen;
}

void text_combo(const char *id, const char *preview, const std::function<void()> &entries)
{
    if (!preview)
        preview = "";
    const bool plain = plain_label(preview);
    if (ImGui::BeginCombo(id, plain ? preview : "", plain ? 0 : ImGuiComboFlags_CustomPreview)) {
        entries();
        ImGui::EndCombo();
    }
    if (!plain && ImGui::BeginComboPreview()) {
        ImGui::LogSetNextTextDecoration("{", "}");  // as ImGui logs a combo's preview
        ImGui::TextUnformatted(preview);
        ImGui::EndComboPreview();
    }
}

static void copy_cut(char *out, size_t out_size, const char *text)
{
    if (!out || out_size == 0)
        return;
    std::snprintf(out, out_size, "%s", text);
}

void elide_left(const char *text, float max_width, char *out, size_t out_size)
{
    if (!text)
        text = "";
    if (ImGui::CalcTextSize(text).x <= max_width) {
        copy_cut(out, out_size, text);
        return;
    }
    size_t len = std::strlen(text);
    char candidate[320];
    for (size_t k = 1; k < len; k++) {
        std::snprintf(candidate, sizeof(candidate), "%s%s", kEllipsis, text + k);
        if (ImGui::CalcTextSize(candidate).x <= max_width) {
            copy_cut(out, out_size, candidate);
            return;
        }
    }
    copy_cut(out, out_size, kEllipsis);
}

void row_label(const char *label, float width, const LauncherTheme *theme)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(theme->text_dim), "%s", launcher_i18n_text(label));
    ImGui::SameLine(0, 0);
    float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme->pad, avail - width));
}

bool request_popup(const char *name)
{
    if (ImGui::IsPopupOpen(name))
        return false;
    // Another popup at this level keeps the screen while it is shown: drawn this frame or the last one, or
    // opened this frame and not drawn yet. One left open that nobody draws any more (its view has gone) is
    // replaced, as opening a popup always replaces the one at its level.
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    const int level = g.BeginPopupStack.Size;
    if (g.OpenPopupStack.Size > level) {
        const ImGuiPopupData &other = g.OpenPopupStack[level];
        const bool shown = other.Window ? (other.Window->Active || other.Window->WasActive)
                                        : other.OpenFrameCount == g.FrameCount;
        if (shown)
            return false;
    }
    ImGui::OpenPopup(name);
    return true;
}

bool begin_flag_modal(const char *name, bool flag, float width)
{
    if (flag && request_popup(name)) {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (width > 0)
            ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    }
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return false;
    if (!flag) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void ui_redraw_within(double seconds)
{
    if (!(seconds >= 0.0))
        seconds = 0.0;
    if (seconds > 3600.0)
        seconds = 3600.0;
    const uint64_t at = corvane_host_now_ns() + (uint64_t)(seconds * 1e9) + 1;
    if (s_redraw_at_ns == 0 || at < s_redraw_at_ns)
        s_redraw_at_ns = at;
}

uint64_t ui_redraw_take()
{
    const uint64_t at = s_redraw_at_ns;
    s_redraw_at_ns = 0;
    return at;
}

bool ui_showing_until(double until)
{
    const double now = ImGui::GetTime();
    if (now >= until)
        return false;
    ui_redraw_within(until - now);
    return true;
}
