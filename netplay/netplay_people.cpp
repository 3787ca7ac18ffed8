// What the browser and the room share for dealing with other people: the chat panel, the player menu
// (ignore, block, report), the Player Name and Report Message modals and the country flags.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/emoji_glyphs.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "netplay/moderation.h"
#include "netplay/netplay_views.h"

// Report reasons in combo order. key is what report_message sends, and label is translated for
// display. The report modal keeps report_reason within 0 to 6 so it can index these seven rows.
const NpReportReason kReasons[7] = {
    {"harassment", "Harassment"},
    {"hate_speech", "Hate speech"},
    {"threats", "Threats"},
    {"sexual_content", "Sexual content"},
    {"spam", "Spam"},
    {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

namespace {

// Only space, tab, CR and LF count as blank when chat input is trimmed.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// Draws one chat log and its input line. io supplies the count, the lines and sending, while
// input, last_sequence and refocus are caller-owned state kept between frames, so each panel needs
// its own.
void draw_chat_panel(LauncherModel *model, const LauncherTheme &theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *send_failed, char *input,
                     size_t input_size, uint32_t *last_sequence, uint8_t *refocus)
{
    // The id scopes every widget ID below, so two panels on one screen do not clash.
    ImGui::PushID(id);
    ImGui::TextColored(ui_color(theme.link), "%s", title);
    ImGui::Spacing();
    // The log takes the remaining height minus one input row and 10 pixels, with a minimum of 80.
    // For example, 300 available with a 20-pixel frame gives 270.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10));
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h), ImGuiChildFlags_Borders);
    ImGui::PushTextWrapPos(0.0f);
    // A missing count slot counts as an empty log.
    const int32_t count = io.count ? io.count(io.user) : 0;
    if (count < 1) {
        ImGui::TextColored(ui_color(theme.text_dim), "%s", empty_text);
    } else {
        bool any = false;
        uint32_t sequence = 0;
        for (int32_t i = 0; i < count; i++) {
            ChatLine line{};
            if (!io.line_at || !io.line_at(io.user, (uint32_t)i, &line))
                continue;
            // Each string is cut at its last byte in case the provider filled it to the end.
            line.sender[sizeof line.sender - 1] = line.text[sizeof line.text - 1] = '\0';
            line.sender_account[sizeof line.sender_account - 1] = line.message_id[sizeof line.message_id - 1] = '\0';
            any = true;
            // sequence ends as the last line read, even when that line is hidden as ignored.
            sequence = line.sequence;
            ImGui::PushID(i);
            char text[640];
            // System lines are always shown dimmed. Other people's lines from an ignored account
            // are left out entirely, and the player's own lines are always shown.
            if (line.is_system) {
                emoji_display(line.text, text, sizeof text);
                ImGui::TextColored(ui_color(theme.text_dim), "%s", text);
            } else if (line.is_self || !tirvo_moderation_is_ignored(line.sender_account)) {
                char sender[128];
                emoji_display(line.sender[0] ? line.sender : "?", sender, sizeof sender);
                ImGui::TextColored(ui_color(line.is_self ? theme.ok : theme.accent), "%s", sender);
                // The context menu hangs on the sender name just drawn. The player's own lines get
                // no menu.
                if (!line.is_self)
                    np_player_menu(model, theme, line.sender_account, line.sender, line.message_id);
                ImGui::SameLine(0, 6);
                emoji_display(line.text, text, sizeof text);
                ImGui::TextUnformatted(text);
            }
            ImGui::PopID();
        }
        // A new last sequence scrolls the log to its bottom once. After that the player can scroll
        // up freely until the next new line arrives.
        if (any && sequence != *last_sequence) {
            ImGui::SetScrollHereY(1.0f);
            *last_sequence = sequence;
        }
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    // Set by the previous frame's Enter, this puts keyboard focus back in the field so the player
    // can keep typing.
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    // Leaves room for the 72-pixel Send button and its 8-pixel gap.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
    bool send = ImGui::InputTextWithHint("##chat_edit", hint, input, input_size,
                                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                         emoji_input_callback);
    if (send)
        *refocus = 1;
    ImGui::SameLine(0, 8);
    if (ImGui::Button(tr("Send"), ImVec2(72, 0)))
        send = true;
    // Enter and Send both reach this path. Leading and trailing blanks are trimmed, so "  hi \n"
    // sends "hi" and an all-blank line sends nothing.
    if (send) {
        const char *start = input;
        while (*start && is_blank(*start))
            start++;
        size_t len = std::strlen(start);
        while (len > 0 && is_blank(start[len - 1]))
            len--;
        if (len > 0) {
            char trimmed[256];
            // At most 255 bytes of the trimmed text are kept.
            std::snprintf(trimmed, sizeof trimmed, "%.*s", (int)std::min(len, sizeof trimmed - 1), start);
            char source[1024];
            emoji_restore(trimmed, source, sizeof source);
            // The input is cleared only when the send succeeds. On failure, or with no send slot,
            // the text stays for another try and send_failed goes to netplay_status.
            if (io.send && io.send(io.user, source) == 0)
                input[0] = '\0';
            else
                set_text(model->netplay_status, send_failed);
        }
    }
    ImGui::PopID();
}

namespace {

// Ignores, blocks or forgets an account; a change that moderation.ini did not take (or the list refused)
// is told on the view's status line, under the name the menu hung on.
void moderate(LauncherModel *model, const char *account_id, const char *name, int32_t level)
{
    // Level 0 is what both this menu and the Ignored & Blocked list use to forget an account.
    if (tirvo_moderation_set(account_id, name, level) != 0)
        set_text(model->netplay_status, tirvo_moderation_last_error());
}

} // namespace

void np_player_menu(LauncherModel *model, const LauncherTheme &theme, const char *account_id, const char *name,
                    const char *message_id)
{
    // The menu exists only in netplay_mode 2. In any other mode, right-clicking a name opens
    // nothing.
    if (model->netplay_mode != 2)
        return;
    // Attached to the last drawn item, which is the caller's name text.
    if (!ImGui::BeginPopupContextItem("##player_menu"))
        return;
    const ImVec4 dim = ui_color(theme.text_dim);
    char shown[96];
    emoji_display(name && name[0] ? name : tr("Player"), shown, sizeof shown);
    ImGui::TextColored(dim, "%s", shown);
    ImGui::Separator();
    // Moderation needs an account id. Without one, only an explanation is shown.
    if (account_id && account_id[0]) {
        const int32_t level = tirvo_moderation_level(account_id);
        const bool blocked = level == kModerationBlocked;
        // Ignore is checked at any non-zero level and disabled while blocked. Clicking clears an
        // ignore or sets one, so level 0 becomes kModerationIgnored.
        if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level != 0, !blocked))
            moderate(model, account_id, name, level != 0 ? 0 : kModerationIgnored);
        // AllowWhenDisabled lets the tooltip explain why Ignore is greyed out for a blocked
        // account.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", blocked ? tr("Already blocked, which includes this")
                                            : tr("Hide their chat. They can still be in your lobby."));
        // Block toggles between blocked and 0. Blocking an ignored account raises it to blocked.
        if (ImGui::MenuItem(tr("Block Player"), nullptr, blocked))
            moderate(model, account_id, name, blocked ? 0 : kModerationBlocked);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s",
                              tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
        const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
        // Reporting needs the line's message id and a provider with report_message.
        if (message_id && message_id[0] && np && np->report_message) {
            ImGui::Separator();
            if (ImGui::MenuItem(tr("Report Message..."))) {
                // Opening a report resets the note, error and reason, so an earlier report's
                // fields do not carry over.
                set_text(model->report_message_id, message_id);
                set_text(model->report_sender, name && name[0] ? name : "Player");
                model->report_note[0] = '\0';
                model->report_error[0] = '\0';
                model->report_reason = 0;
                model->report_modal_open = 1;
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tr("Send this line to the server's moderation queue. The server records what "
                                           "IT relayed, not text from here."));
        }
        ImGui::Separator();
        // Opens the Ignored & Blocked modal with its error line cleared.
        if (ImGui::MenuItem(tr("Moderation list..."))) {
            model->moderation_list_open = 1;
            model->moderation_error[0] = '\0';
        }
    } else {
        ImGui::TextColored(dim, "%s", tr("Signed-out players cannot be ignored:"));
        ImGui::TextColored(dim, "%s", tr("there is no account to remember."));
    }
    ImGui::EndPopup();
}

// Edits player_name_edit and saves it either as the signed-in account's display name or as the
// guest name in settings. The sign-in block appears only when the provider offers sign-in.
void draw_netplay_player_modal(LauncherModel *model, const LauncherTheme &theme)
{
    if (!begin_flag_modal("Player Name", model->player_name_modal_open, 0))
        return;
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    const ImVec4 dim = ui_color(theme.text_dim);
    const char *label = tr("Player name");
    bool signed_in = false;
    // State 2 is treated as signed in and 1 as waiting. Any other state shows the sign-in button,
    // and state 3 also shows the provider's sign-in error under it.
    if (np && np->sign_in_state && np->sign_in_offered && np->sign_in_offered(np->user)) {
        const int32_t state = np->sign_in_state(np->user);
        if (state == 2) {
            signed_in = true;
            ImGui::TextColored(dim, "%s", tr("Signed in as"));
            ImGui::SameLine(0, 6);
            const char *account = np->account_name ? np->account_name(np->user) : nullptr;
            char name[128];
            emoji_display(account && account[0] ? account : tr("Signed in"), name, sizeof name);
            ImGui::TextColored(ui_color(theme.ok), "%s", name);
            const char *handle = np->account_handle ? np->account_handle(np->user) : nullptr;
            if (handle && handle[0]) {
                ImGui::SameLine(0, 6);
                ImGui::TextColored(dim, "@%s", handle);
            }
            // Signing out clears only the name error. The sign-in state is read again next frame.
            if (ImGui::Button(tr("Sign out"), ImVec2(120, 0))) {
                if (np->sign_out)
                    np->sign_out(np->user);
                model->player_name_error[0] = '\0';
            }
            label = tr("Display name (other players see this)");
        } else if (state == 1) {
            ImGui::TextColored(ui_color(theme.link), "%s", tr("Waiting for Discord…"));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
            ImGui::TextColored(dim, "%s",
                               tr("Finish signing in on the page that opened in your browser, then come back here."));
            ImGui::PopTextWrapPos();
        } else {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
            ImGui::TextColored(dim, "%s",
                               tr("Sign in with Discord so your name is yours across sessions. Optional — you can "
                                  "play as a guest."));
            ImGui::PopTextWrapPos();
            // A start failure shows the provider's sign-in error on the name error line, or a
            // fixed text when the provider has none.
            if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200, 0)) && np->start_sign_in) {
                if (np->start_sign_in(np->user) != 0) {
                    const char *error = np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
                    set_text(model->player_name_error, error && error[0] ? error : tr("Could not start the sign-in."));
                } else {
                    model->player_name_error[0] = '\0';
                }
            }
            if (state == 3 && np->sign_in_error) {
                const char *error = np->sign_in_error(np->user);
                if (error && error[0]) {
                    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
                    ImGui::TextColored(ui_color(theme.warn), "%s", error);
                    ImGui::PopTextWrapPos();
                }
            }
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }
    ImGui::TextColored(dim, "%s", label);
    ImGui::SetNextItemWidth(320);
    bool save = ImGui::InputText("##player_name", model->player_name_edit, sizeof model->player_name_edit,
                                 ImGuiInputTextFlags_EnterReturnsTrue);
    // Typing clears the error at once. Otherwise any stored error stays under the field.
    if (ImGui::IsItemEdited())
        model->player_name_error[0] = '\0';
    else if (model->player_name_error[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320);
        ImGui::TextColored(ui_color(theme.warn), "%s", model->player_name_error);
        ImGui::PopTextWrapPos();
    }
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        // Cancel restores the name in effect. When that name is empty there is no name at all, so
        // the modal closes, the prompt flag resets and the launcher goes to view 0.
        const char *effective = np_effective_name(model);
        set_text(model->player_name_edit, effective);
        if (!model->player_name_edit[0]) {
            model->player_name_modal_open = 0;
            model->player_name_prompted = 0;
            launcher_model_set_view(model, 0);
        } else {
            model->player_name_modal_open = 0;
        }
        model->player_name_error[0] = '\0';
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    const bool empty = model->player_name_edit[0] == '\0';
    ImGui::BeginDisabled(empty);
    if (ImGui::Button(tr("Save"), ImVec2(120, 0)))
        save = true;
    ImGui::EndDisabled();
    if (save && !empty) {
        const char *rejected_text = tr("That name can't be used. Please pick another one.");
        bool keep = false;
        // A name the provider rejects keeps the modal open with rejected_text, whatever the
        // sign-in state.
        if (np && np->name_rejected && np->name_rejected(np->user, model->player_name_edit)) {
            keep = true;
        } else if (signed_in) {
            // A non-zero set_account_name keeps the modal open with the same rejection text. On
            // success, or when that slot is missing, set_player_name gets the name too.
            if (np->set_account_name && np->set_account_name(np->user, model->player_name_edit) != 0)
                keep = true;
            else if (np->set_player_name)
                np->set_player_name(np->user, model->player_name_edit);
        } else {
            char old_default[96];
            // Built from the name in effect before the change, so an empty lobby name or one still
            // equal to that default follows the new name. For example, "Ana's Lobby" becomes "Bo's
            // Lobby" when Bo is in effect afterwards, while a custom lobby name is left alone.
            std::snprintf(old_default, sizeof old_default, "%s's Lobby", np_effective_name(model));
            set_text(model->settings.netplay_name, model->player_name_edit);
            if (!model->lobby_name_edit[0] || std::strcmp(model->lobby_name_edit, old_default) == 0)
                std::snprintf(model->lobby_name_edit, sizeof model->lobby_name_edit, "%s's Lobby",
                              np_effective_name(model));
            // The provider gets the name as stored in settings, after set_text has fitted it to
            // that field.
            if (np && np->set_player_name)
                np->set_player_name(np->user, model->settings.netplay_name);
        }
        if (keep) {
            set_text(model->player_name_error, rejected_text);
        } else {
            model->player_name_modal_open = 0;
            model->player_name_error[0] = '\0';
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

// Reports one chat line chosen from the player menu. Only the message id, the reason's key and the
// note are passed to the provider.
void draw_netplay_report_modal(LauncherModel *model, const LauncherTheme &theme)
{
    if (!begin_flag_modal("Report Message", model->report_modal_open, 520))
        return;
    const ImVec4 dim = ui_color(theme.text_dim);
    ImGui::TextColored(dim, "%s", tr("Reporting a message from"));
    ImGui::SameLine(0, 5);
    char sender[96];
    emoji_display(model->report_sender, sender, sizeof sender);
    ImGui::TextUnformatted(sender);
    // An out-of-range reason is reset to 0 before it indexes kReasons.
    if (model->report_reason < 0 || model->report_reason > 6)
        model->report_reason = 0;
    ImGui::TextColored(dim, "%s", tr("Reason"));
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", tr(kReasons[model->report_reason].label))) {
        for (int32_t i = 0; i < 7; i++)
            if (ImGui::Selectable(tr(kReasons[i].label), i == model->report_reason))
                model->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextColored(dim, "%s", tr("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), model->report_note,
                             sizeof model->report_note);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    ImGui::TextColored(dim, "%s",
                       tr("The server already has the message and records its own copy, along with a little of the "
                          "conversation around it. Nothing is sent from here except the reason and your note."));
    ImGui::PopTextWrapPos();
    if (model->report_error[0])
        ImGui::TextColored(ui_color(theme.warn), "%s", model->report_error);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        model->report_modal_open = 0;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    // Send needs a provider with report_message and a stored message id; otherwise the button is
    // disabled.
    const bool can_send = np && np->report_message && model->report_message_id[0];
    ImGui::BeginDisabled(!can_send);
    if (ImGui::Button(tr("Send Report"), ImVec2(150, 0)) && can_send) {
        const char *ids[1] = {model->report_message_id};
        // The provider takes an array of ids, which here holds just the one stored message.
        if (np->report_message(np->user, ids, 1, kReasons[model->report_reason].key, model->report_note) != 0) {
            set_text(model->report_error, tr("Could not send the report. Are you still connected?"));
        } else {
            model->report_modal_open = 0;
            set_text(model->netplay_status, tr("Report sent to the moderation queue."));
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

// Draws a two-letter country code as a flag emoji when possible, otherwise as dim "[XX]" text.
// Both forms end with SameLine so the name follows.
void np_draw_country_flag(const LauncherTheme &theme, const char *code)
{
    // Only codes of exactly two characters are drawn. Case is folded and anything outside A to Z
    // draws nothing, so "us" becomes US and "u1" is skipped.
    if (!code || !code[0] || !code[1] || code[2])
        return;
    char letters[2];
    for (int i = 0; i < 2; i++) {
        const char c = (char)std::toupper((unsigned char)code[i]);
        if (c < 'A' || c > 'Z')
            return;
        letters[i] = c;
    }
    // Emoji are used when the emoji backend is available or when tirvo_emoji_flags_has reports
    // this pair.
    const bool as_emoji = tirvo_emoji_backend_available() || tirvo_emoji_flags_has(letters[0], letters[1]);
    if (!as_emoji) {
        ImGui::TextColored(ui_color(theme.text_dim), "[%c%c]", letters[0], letters[1]);
        ImGui::SameLine(0, 6);
        return;
    }
    // Two regional indicator symbols: U+1F1E6 plus each letter's distance from 'A'.
    char pair[9];
    int n = 0;
    for (int i = 0; i < 2; i++) {
        // Each code point takes four UTF-8 bytes. For example, 'U' gives 0x1F1FA, encoded as F0 9F
        // 87 BA, so two letters fill 8 bytes plus the terminator.
        const uint32_t cp = 0x1F1E6 + (uint32_t)(letters[i] - 'A');
        pair[n++] = (char)(0xF0 | (cp >> 18));
        pair[n++] = (char)(0x80 | ((cp >> 12) & 0x3F));
        pair[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
        pair[n++] = (char)(0x80 | (cp & 0x3F));
    }
    pair[n] = '\0';
    char shown[32];
    emoji_display(pair, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    // The tooltip names the letters behind the flag.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%c%c", letters[0], letters[1]);
    ImGui::SameLine(0, 6);
}
