// The lobby room (view 7): the room copied out of the provider each frame, the seat tables with their
// drag-and-drop moves, swaps and kicks, the spectator table, the room's notes and the chat side panel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_peripherals.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_theme.h"
#include "netplay/lobby.h"
#include "netplay/netplay_errors.h"
#include "netplay/netplay_views.h"

namespace {

constexpr char kPayload[] = "NETPLAY_MEMBER_SLOT";
constexpr float kRowHeight = 42.0f;

void wrapped_in(const float c[4], const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(c));
    ImGui::TextWrapped("%s", tr(text));
    ImGui::PopStyleColor();
}

template <size_t N>
void set_status(char (&out)[N], const char *text)
{
    std::snprintf(out, N, "%s", text);
}

// The seat's texts, always terminated (the provider's records come from outside).
void terminate(LobbySeat &s)
{
    // Only the last byte of each array is forced to zero, so a longer string is cut there and a
    // shorter one still ends at its own terminator.
    s.name[sizeof s.name - 1] = '\0';
    s.account_id[sizeof s.account_id - 1] = '\0';
    s.country[sizeof s.country - 1] = '\0';
    s.needed_files[sizeof s.needed_files - 1] = '\0';
}

bool is_psx(const LauncherModel *model)
{
    // The profile and its id are both checked for null first, so a model with no profile, or a
    // profile without an id, never counts as this console.
    return model->profile && model->profile->id && std::strcmp(model->profile->id, "psx") == 0;
}

// The local memory card's value for the provider: 0 with slot 1 off, else whether an inspected image holds
// data, else 1.
int32_t local_card_value(const LauncherModel *model)
{
    // Slot 1 is index 0 of the settings arrays. For example, a card that is enabled, has a path
    // and was inspected with 0 blocks gives 0, while an enabled card with no path gives 1.
    if (!model->settings.memcard_enabled[0])
        return 0;
    // A card with no path, or whose image has not been inspected yet, falls through to 1. Only an
    // inspected image can report 0 for holding no data.
    if (model->settings.memcard_path[0][0] && model->memcard_inspected[0])
        return model->memcard_blocks[0] != 0 ? 1 : 0;
    return 1;
}

// Where a slot lives among the views: the view and its row, or false.
bool find_slot(const LobbySeatView *views, int32_t count, int32_t slot, const LobbySeatView **view, int32_t *row)
{
    // Each view covers the half-open range [first_slot, first_slot + count). With players at
    // first_slot 0, count 4 and spectators at first_slot 8, count 2, slot 9 gives the spectator
    // view with row 1, and slot 5 gives false.
    for (int32_t v = 0; v < count; v++) {
        const LobbySeatView &sv = views[v];
        if (slot >= sv.first_slot && slot < sv.first_slot + sv.count) {
            *view = &sv;
            *row = slot - sv.first_slot;
            return true;
        }
    }
    return false;
}

// Draws three 14 px lines stacked 4 px apart around the row's middle. A draggable row uses
// text_dim and any other row uses the border colour, so a handle that cannot be dragged looks
// faded.
void draw_handle(ImVec2 min, bool active, const LauncherTheme &th)
{
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 c = ui_color_u32(active ? th.text_dim : th.border);
    // The offset of (28 - 14) / 2 = 7 px centres the 14 px lines inside the 28 px invisible handle
    // button that draw_lobby_seat_row places at the same spot.
    const float x0 = min.x + (28 - 14) * 0.5f;
    const float y_mid = min.y + kRowHeight * 0.5f;
    for (int i = -1; i <= 1; i++)
        dl->AddLine(ImVec2(x0, y_mid + i * 4.0f), ImVec2(x0 + 14, y_mid + i * 4.0f), c, 1.5f);
}

void centred_text(float line_height, const float c[4], const char *text)
{
    // The text is pushed down by half the spare row height. With a 16 px line that is (42 - 16) /
    // 2 = 13 px, so every column lines up on the 42 px row.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - line_height) * 0.5f);
    lobby_text_in(c, text);
}

// Returns the status cell's tooltip, or nullptr for none. Built texts go into *buffer and its
// c_str is returned, so the pointer stays valid only while the caller's string lives. Cases are
// checked in order: spectators, guests that are not ready with nothing missing, guests missing
// only files, then any seat that reported its BIOS.
const char *status_tooltip(const LobbySeat &s, bool spectator, const LauncherModel *model, std::string *buffer)
{
    if (spectator)
        return tr("Runs the match in sync. Its controllers do not reach the game.");
    // The host is never described as not ready. Only non-host seats with no missing mods and no
    // missing files reach this text.
    if (!s.is_host && !s.ready && s.missing_mods <= 0 && s.missing_files <= 0)
        return tr("Has not selected their copy of the game yet.");
    // This covers only a guest whose mods are complete but files are not. The labels come from the
    // seat's needed_files ids through lobby_files_labels.
    if (!s.is_host && s.mods_aware && s.missing_mods <= 0 && s.missing_files > 0) {
        *buffer = std::string(tr("Has to select: ")) + lobby_files_labels(model, s.needed_files);
        return buffer->c_str();
    }
    // Any seat that reported a BIOS gets this text, the host included, as long as no earlier case
    // matched.
    if (s.bios_reported) {
        *buffer = std::string("BIOS: ") + (s.uses_openbios ? "OpenBIOS" : "SCPH-1001") +
                  (s.has_bios_dump ? "" : " (no SCPH dump)");
        return buffer->c_str();
    }
    return nullptr;
}

// Draws a 34 px square kick control centred in its cell. A real button exists only when the local
// member hosts, the seat is taken, the seat is not the host's and a kick callback exists.
// Otherwise an invisible button of the same size holds the outline and a disabled glyph, and its
// tooltip names the first condition that failed.
void kick_cell(const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t, const LobbySeatView &view,
               const LobbySeat &seat, bool occupied, int32_t slot, bool local_is_host)
{
    char glyph[32];
    emoji_display("\xF0\x9F\xA5\xBE", glyph, sizeof glyph);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
    const float cell_w = ImGui::GetContentRegionAvail().x;
    // Centres the 34 px square in the cell: a 56 px cell gives an 11 px offset. The max with zero
    // keeps a narrow cell from shifting the control left.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (cell_w - 34) * 0.5f));
    const bool can_kick = local_is_host && occupied && !seat.is_host && t->kick;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 glyph_size = ImGui::CalcTextSize(glyph);
    // The glyph is centred by its measured size inside the square, so both the enabled and the
    // disabled state draw it at the same place.
    const ImVec2 glyph_at(min.x + (34 - glyph_size.x) * 0.5f, min.y + (34 - glyph_size.y) * 0.5f);
    if (can_kick) {
        // The button has only an ID label, and the glyph is drawn over it afterwards in the normal
        // text colour. The kick goes out with the seat's absolute slot.
        if (ImGui::Button("##kick", ImVec2(34, 34)))
            t->kick(t->user, slot);
        ImGui::GetWindowDrawList()->AddText(glyph_at, ImGui::GetColorU32(ImGuiCol_Text), glyph);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Kick player"));
        return;
    }
    // The invisible button still takes up the square, so layout and hover testing match the
    // enabled case.
    ImGui::InvisibleButton("##no_kick", ImVec2(34, 34));
    ImGui::GetWindowDrawList()->AddRect(min, ImVec2(min.x + 34, min.y + 34), ui_color_u32(th.border),
                                        ImGui::GetStyle().FrameRounding);
    ImGui::GetWindowDrawList()->AddText(glyph_at, ImGui::GetColorU32(ImGuiCol_TextDisabled), glyph);
    if (ImGui::IsItemHovered()) {
        // Reasons are tested in the same order as can_kick. A missing kick callback on an
        // otherwise valid seat ends at "Kick unavailable".
        const char *why = !local_is_host      ? "Only the host can kick"
                          : !occupied         ? (view.is_spectator ? "Open seat" : "Open slot")
                          : seat.is_host      ? "Cannot kick the host"
                                              : "Kick unavailable";
        ImGui::SetTooltip("%s", tr(why));
    }
}

// Renders rows [first, end) of one view as a six-column table, with end clipped to the view's
// count. All views are passed on so a drop in this table can resolve a source row from the other
// table. When BeginTable fails the function returns without EndTable, as ImGui requires.
void seat_table(LauncherModel *model, const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t,
                const char *id, const LobbySeatView &view, int32_t first, int32_t end, const LobbySeatView *views,
                int32_t view_count, bool host)
{
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (!ImGui::BeginTable(id, 6, flags))
        return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(tr(view.is_spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    // The extra bound on view.count keeps a caller's end inside the view. For example, an end of 4
    // on a view with 3 seats draws rows up to 2 only.
    for (int32_t i = first; i < end && i < view.count; i++)
        draw_lobby_seat_row(model, &th, t, view, i, views, view_count, host, ImGui::GetTextLineHeight());
    ImGui::EndTable();
}

// Scans the taken player seats up to seat_limit for the host's seat and for whether every taken
// seat reported a BIOS dump. Nothing is drawn when no player seat belongs to the host, as when the
// host sits at the spectator table.
void bios_line(const LauncherTheme &th, const LobbySnapshot &s)
{
    bool host_seated = false;
    const LobbySeat *host_seat = nullptr;
    bool all_dumps = true;
    for (int32_t i = 0; i < s.seat_limit; i++) {
        if (!s.occupied[i])
            continue;
        if (s.seats[i].is_host) {
            host_seated = true;
            host_seat = &s.seats[i];
        }
        // A seat that has not reported at all counts as lacking a dump, so one silent guest is
        // enough to show the warning.
        if (!s.seats[i].bios_reported || !s.seats[i].has_bios_dump)
            all_dumps = false;
    }
    if (!host_seated)
        return;
    ImGui::Spacing();
    // host_seat is non-null here because it is set together with host_seated. A host that uses
    // OpenBIOS, or that has not reported, gives the OpenBIOS message whatever the guests have.
    if (host_seat->uses_openbios || !host_seat->bios_reported)
        wrapped_in(th.ok, "Host has selected OpenBIOS for this session.\nNote: Save states are not cross compatible "
                          "with SCPH1001 and OpenBIOS sessions");
    else if (all_dumps)
        wrapped_in(th.ok, "All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save states are "
                          "not cross compatible with SCPH1001 and OpenBIOS sessions");
    else
        wrapped_in(th.warn, "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: "
                            "Save states are not cross compatible with SCPH1001 and OpenBIOS sessions");
}

// Builds two views over the snapshot's arrays: players from slot 0 with prefix "P", and spectators
// from spectator_base with prefix "S". Both are handed to every table, so rows can be dragged
// across tables. The panel then draws the tables, the P2 card notice, the BIOS line, the swap
// state, the decline countdown and the host's drag hint.
void seats_panel(LauncherModel *model, const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t,
                 const LobbySnapshot &s)
{
    lobby_text_in(th.link, "PLAYERS");
    ImGui::SameLine(0, 0);
    // The format is translated first and then filled with the seated count and the seat limit, as
    // in "3 / 4 seated".
    ImGui::TextColored(ui_color(th.text_dim), tr("  %d / %d seated"), s.seated, s.seat_limit);
    if (model->netplay_status[0])
        wrapped_in(th.warn, model->netplay_status);
    ImGui::Spacing();

    LobbySeatView views[2];
    int32_t view_count = 1;
    // views[1] is left unset when there are no spectators. A view_count of 1 keeps find_slot and
    // the tables from reading it.
    views[0] = {s.seats, s.occupied, s.seat_limit, 0, false, "P"};
    if (s.spectator_count >= 1) {
        views[1] = {s.spectators, s.spectator_occupied, s.spectator_count, s.spectator_base, true, "S"};
        view_count = 2;
    }
    const bool host = s.local_is_host != 0;
    // In link mode the players view is split into rows 0–1 and rows 2–3. Both tables share the
    // same view and slot numbers, so a drag from console A to console B is an ordinary move inside
    // one view.
    if (s.link_mode) {
        lobby_text_in(th.accent, "DED-Orid lobby");
        ImGui::SameLine(0, 0);
        lobby_text_in(th.text_dim, " — two linked consoles, 2 players each");
        lobby_text_in(th.text_dim, "Console A — Players 1 & 2");
        seat_table(model, th, t, "lobby_players_a", views[0], 0, 2, views, view_count, host);
        ImGui::Spacing();
        lobby_text_in(th.text_dim, "Console B — Players 3 & 4");
        // np_lobby_snapshot sets link_mode only when seat_limit is above 3, so this end is 4 and
        // console B shows rows 2 and 3.
        seat_table(model, th, t, "lobby_players_b", views[0], 2, std::min(s.seat_limit, 4), views, view_count, host);
        // Console B counts as empty when both row 2 and row 3 are free. The seat_limit checks stop
        // the test from reading a row beyond the limit; with a limit of 3, only row 2 is looked
        // at.
        if (s.seat_limit < 3 || (!s.occupied[2] && (s.seat_limit == 3 || !s.occupied[3])))
            lobby_text_in(th.text_dim, "Console B is empty — the match will start as a standard 2-player race.");
    } else {
        if (s.spectator_count > 0)
            lobby_text_in(th.text_dim, "Players");
        seat_table(model, th, t, "lobby_players", views[0], 0, s.seat_limit, views, view_count, host);
    }

    // Shows the notice under the same conditions that make memcard_toggle draw the card as in: P2
    // is seated, capable, has a card and offered it, and guest cards are allowed. A missing
    // allowed callback counts as allowed.
    if (is_psx(model) && t->set_memory_card_choice && s.occupied[1] && s.seats[1].card_capable &&
        s.seats[1].has_card && s.seats[1].card_offered &&
        (!t->guest_memory_card_allowed || t->guest_memory_card_allowed(t->user))) {
        char line[256];
        // The seat name goes in through a translated format. Anything past 256 bytes is cut by
        // snprintf.
        std::snprintf(line, sizeof line, tr("P2 (%s) brings their memory card — it is slot 2 for everyone this match."),
                      s.seats[1].name);
        lobby_text_in(th.text_dim, line);
    }

    if (s.spectator_count > 0) {
        ImGui::Spacing();
        lobby_text_in(th.text_dim, "Spectators");
        seat_table(model, th, t, "lobby_spectators", views[1], 0, s.spectator_count, views, view_count, host);
        // Only the first spectator row that belongs to the host gets a message. is_self chooses
        // between the local host's own wording and the wording other members see.
        for (int32_t i = 0; i < s.spectator_count; i++) {
            if (s.spectator_occupied[i] && s.spectators[i].is_host) {
                wrapped_in(th.text_dim, s.spectators[i].is_self
                                            ? "You are hosting from the spectator table: you keep save states and "
                                              "the host controls; your controller is not in the game."
                                            : "The host is spectating and still runs the match.");
                break;
            }
        }
    }

    if (is_psx(model) && s.seat_limit >= 1)
        bios_line(th, s);

    // Result codes as handled here: 1 shows a waiting line, -1 shows a refusal until OK clears it,
    // and 2 is cleared at once with no text. Any other value draws nothing.
    if (t->swap_result) {
        const int32_t r = t->swap_result(t->user);
        if (r == 1) {
            lobby_text_in(th.text_dim, "Waiting for the other player to accept the seat swap…");
        } else if (r == -1) {
            lobby_text_in(th.warn, "That player kept their seat.");
            if (ImGui::SmallButton(tr("OK##swapres")) && t->clear_swap_result)
                t->clear_swap_result(t->user);
        } else if (r == 2 && t->clear_swap_result) {
            t->clear_swap_result(t->user);
        }
    }
    const double now = ImGui::GetTime();
    // The deadline is in ImGui time. The remaining seconds are truncated and then 1 is added, so
    // 0.4 s left still reads "1 s" rather than 0.
    if (now < lobby_swap_decline_until()) {
        char line[96];
        std::snprintf(line, sizeof line, tr("Declining seat requests for another %d s."),
                      static_cast<int>(lobby_swap_decline_until() - now) + 1);
        lobby_text_in(th.text_dim, line);
    }
    // The drag hint is shown only to the host, and only when a move or kick callback exists.
    if (host && (t->move_member || t->kick)) {
        ImGui::Spacing();
        wrapped_in(th.text_dim, s.spectator_count > 0
                                 ? "Drag a row to move a player; drag between the tables to move somebody in or out "
                                   "of play."
                                 : "Drag a row to move a player to another seat.");
    }
}

// A member's name cell: flag, name and, for other members, the player menu.
void member_name(LauncherModel *model, const LauncherTheme &th, const LobbySeat &seat)
{
    // The flag is drawn first, then the name after emoji_display has converted it into a 256-byte
    // buffer.
    np_draw_country_flag(th, seat.country);
    char name[256];
    emoji_display(seat.name, name, sizeof name);
    ImGui::TextUnformatted(name);
    // Other members get the player menu, keyed by their account id and raw name. The local seat
    // gets none.
    if (!seat.is_self)
        np_player_menu(model, th, seat.account_id, seat.name, nullptr);
}

// The memory-card toggle of seat P2 on the disc console: whether P2's own slot-1 card takes slot 2 for
// everyone in the match. P2 offers it (when its card is on); the host allows or forbids guest cards.
void memcard_toggle(LauncherModel *model, const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t,
                    const LobbySeat &seat, bool local_is_host)
{
    // With no allowed callback, guest cards count as allowed.
    const bool allowed = !t->guest_memory_card_allowed || t->guest_memory_card_allowed(t->user);
    const bool capable = seat.card_capable != 0;
    // The card counts as in only when all four hold. This is the state the fill, the click and the
    // tooltip branch on.
    const bool card_in = allowed && capable && seat.has_card && seat.card_offered;
    const bool own = seat.is_self != 0;
    // The owner can switch their offer whenever they are capable and have a card. The host can
    // click another member's P2 seat to forbid guest cards while that card is in, or to allow them
    // while they are forbidden. Any other guest can never click here.
    const bool clickable = own ? capable && seat.has_card
                               : local_is_host && (!allowed || (capable && seat.has_card && seat.card_offered));
    ImGui::SameLine(0, 8);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(26, 18);
    // An invisible 26×18 button provides hover and press detection. The card shape itself is drawn
    // by hand at the same rectangle.
    const bool pressed = ImGui::InvisibleButton("##memcard_toggle", size);
    const bool hovered = ImGui::IsItemHovered();
    if (clickable && hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    // A small card: rounded body with a cut corner (the notch) and a label strip.
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // The corner radius follows the height: 0.18 × 18 = 3.24 px.
    const float radius = 0.18f * size.y;
    const float notch = 5.0f;
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImU32 outline = ui_color_u32(th.border);
    // There are three looks. A card that is in gets an accent fill that is stronger on hover. A
    // capable seat with a card, or any capable seat while guest cards are forbidden, gets a
    // text-coloured outline that brightens when hovered and clickable. Everything else keeps the
    // border colour.
    if (card_in) {
        outline = ui_color_u32(th.accent);
        dl->AddRectFilled(min, max, ui_color_u32(th.accent, hovered ? 0.55f : 0.35f), radius);
    } else if (capable && (seat.has_card || !allowed)) {
        outline = ui_color_u32(hovered && clickable ? th.text : th.text_dim);
    }
    dl->AddRect(min, max, outline, radius, ImDrawFlags_None, 1.0f);
    // The notch is a diagonal from 5 px left of the top-right corner down to 5 px below it.
    dl->AddLine(ImVec2(max.x - notch, min.y), ImVec2(max.x, min.y + notch), outline, 1.0f);
    // The label strip is 4 px tall, inset 4 px from each side and 3 px from the bottom, in the
    // outline colour.
    dl->AddRectFilled(ImVec2(min.x + 4, max.y - 7), ImVec2(max.x - 4, max.y - 3), outline, 1.0f);

    // The owner sends the local card value with the offer flipped: offered becomes 0, and not
    // offered becomes 1. The host sends the inverse of card_in, so clicking a card that is in
    // forbids guest cards, and clicking while they are forbidden allows them.
    if (pressed && clickable) {
        if (own)
            t->set_memory_card_choice(t->user, local_card_value(model), seat.card_offered ? 0 : 1);
        else if (t->set_guest_memory_card_allowed)
            t->set_guest_memory_card_allowed(t->user, card_in ? 0 : 1);
    }
    if (!hovered)
        return;
    // Tooltip branches in order: card in; guest cards forbidden; launcher not capable; card
    // present but not offered; own seat without a card; another member without a card.
    char tip[512];
    if (card_in) {
        std::snprintf(tip, sizeof tip,
                      tr("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone "
                         "this match. The host's slot-2 card is not used.%s"),
                      seat.name, clickable ? tr("\nClick to turn it off.") : "");
    } else if (!allowed) {
        if (capable)
            std::snprintf(tip, sizeof tip,
                          tr("Guest memory cards are turned off by the host — the match uses the\nhost's slot choices "
                             "only.%s"),
                          local_is_host ? tr("\nClick to allow P2's card.") : "");
        else
            std::snprintf(tip, sizeof tip, tr("%s's launcher cannot bring a memory card (older build)."), seat.name);
    } else if (!capable) {
        std::snprintf(tip, sizeof tip, tr("%s's launcher cannot bring a memory card (older build)."), seat.name);
    } else if (seat.has_card) {
        if (own)
            std::snprintf(tip, sizeof tip, "%s",
                          tr("Bring your memory card to this match: your slot-1 card becomes slot 2 for\neveryone "
                             "while the match runs. Handy for games where each player needs\ntheir own save, such "
                             "as a racing or monster-collecting game with your own\nprogress.\nClick to turn it "
                             "on."));
        else
            std::snprintf(tip, sizeof tip, tr("%s has a memory card but has not offered it. Only %s can turn\nthat on."),
                          seat.name, seat.name);
    } else if (own) {
        std::snprintf(tip, sizeof tip, "%s",
                      tr("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                         "match."));
    } else {
        std::snprintf(tip, sizeof tip, tr("%s has no slot-1 memory card to bring."), seat.name);
    }
    ImGui::SetTooltip("%s", tip);
}

// Uses the shared chat panel only when all three chat callbacks exist. Otherwise it draws a static
// header and a note.
void side_panel(LauncherModel *model, const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t)
{
    if (t->lobby_chat_send && t->lobby_chat_count && t->lobby_chat_line) {
        // The input text, seen counter and refocus flag live in the model, so the draft message
        // and read position survive from frame to frame.
        const ChatPanelIo io{t->user, t->lobby_chat_send, t->lobby_chat_count, t->lobby_chat_line};
        draw_chat_panel(model, th, io, "lobby_chat", tr("CHAT"), tr("Say hello — everyone in the room sees this."),
                        tr("Message the lobby…"), tr("Chat is not available in this room."), model->lobby_chat_input,
                        sizeof model->lobby_chat_input, &model->lobby_chat_seen, &model->lobby_chat_refocus);
        return;
    }
    lobby_text_in(th.link, "CHAT");
    ImGui::Spacing();
    wrapped_in(th.text_dim, "This build does not have lobby chat.");
}

}  // namespace

// Zeroes the output first, so a null model or callback table yields an empty snapshot with every
// seat open. It then sets the host flag, the seat limit and the spectator range, files each
// provider record by its slot, counts seated and unready members, and decides link mode.
void np_lobby_snapshot(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *t, LobbySnapshot *out)
{
    std::memset(out, 0, sizeof *out);
    if (!model || !t)
        return;
    LobbySnapshot &s = *out;
    // A missing is_host callback means the local member is not the host.
    s.local_is_host = t->is_host && t->is_host(t->user) ? 1 : 0;
    const int32_t records = t->seat_count ? t->seat_count(t->user) : 0;

    const int32_t provider_max = t->room_max_players ? t->room_max_players(t->user) : 0;
    // A provider limit above 1 wins and is cached in the model for later frames. Otherwise the
    // cached value is used, then the launcher default. For example, provider 0, cache 0 and a
    // default of 6 give min(6, kLobbyMaxSeats), while any resulting value of 1 or less becomes 2.
    if (provider_max > 1) {
        model->room_max_players = provider_max;
        s.seat_limit = std::min(provider_max, kLobbyMaxSeats);
    } else {
        int32_t v = model->room_max_players;
        if (v <= 0)
            v = launcher_model_netplay_room_max_players(model, model->lan_lobby != 0);
        s.seat_limit = v > 1 ? std::min(v, kLobbyMaxSeats) : 2;
    }

    if (t->spectators_enabled && t->spectators_enabled(t->user)) {
        s.spectator_count = t->spectator_seat_count ? t->spectator_seat_count(t->user) : 0;
        // The count is clamped to the capacity of the spectator arrays.
        s.spectator_count = std::clamp(s.spectator_count, 0, kLobbyMaxSpectators);
        s.spectator_base = t->spectator_base ? t->spectator_base(t->user, 0) : 0;
        // A base below 1 drops the spectator table entirely, so spectator slots never begin at or
        // below player slot 0.
        if (s.spectator_base < 1)
            s.spectator_count = 0;
    }

    // Records that seat_at rejects are skipped. Each accepted record is filed by its own slot
    // rather than its index, so a later record with the same slot overwrites an earlier one.
    for (int32_t i = 0; t->seat_at && i < records; i++) {
        LobbySeat seat{};
        if (!t->seat_at(t->user, static_cast<uint32_t>(i), &seat))
            continue;
        terminate(seat);
        if (seat.is_spectator) {
            // Spectator slots are absolute and are turned into rows here: with base 8, slot 9
            // becomes row 1. Slots outside the clamped range are dropped.
            const int32_t at = seat.slot - s.spectator_base;
            if (at >= 0 && at < s.spectator_count) {
                s.spectators[at] = seat;
                // A seat counts as taken only when its name is non-empty. A record with an empty
                // name still fills the data but reads as an open seat.
                s.spectator_occupied[at] = seat.name[0] != '\0';
            }
        } else if (seat.slot >= 0 && seat.slot < kLobbyMaxSeats) {
            s.seats[seat.slot] = seat;
            s.occupied[seat.slot] = seat.name[0] != '\0';
        }
    }

    // The host's seat adds to seated only. needs_files counts other guests missing only files, and
    // not_ready counts every guest, the local one included, that is not ready or is missing mods.
    for (int32_t i = 0; i < s.seat_limit; i++) {
        if (!s.occupied[i])
            continue;
        s.seated++;
        const LobbySeat &seat = s.seats[i];
        if (seat.is_host)
            continue;
        if (seat.mods_aware && !seat.is_self && seat.missing_mods == 0 && seat.missing_files > 0)
            s.needs_files++;
        if (!seat.ready || (seat.mods_aware && seat.missing_mods > 0))
            s.not_ready++;
    }
    // The local shortfall is the number of distinct required resources that
    // lobby_local_missing_files finds not ready.
    s.missing_files = static_cast<int32_t>(lobby_local_missing_files(model, t).size());
    s.cannot_launch = launcher_model_can_launch(model) ? 0 : 1;
    // Link mode needs more than three seats plus either a lobby kind of 1 or the link-lobby
    // callback saying it is supported.
    if (s.seat_limit > 3)
        s.link_mode = (t->lobby_kind && t->lobby_kind(t->user) == 1) ||
                      (t->link_lobby_supported && t->link_lobby_supported(t->user));
}

// Splits ids at ';' into "package/feature" pieces and collects the labels of each feature's
// required resources, falling back to the feature id when none is found. Duplicates keep their
// first position. For example, "a/x;b/y;a/x", where only b/y has a required resource labelled
// "Disc", gives "x, Disc". A null ids gives "".
std::string lobby_files_labels(const LauncherModel *model, const char *ids)
{
    std::vector<std::string> labels;
    auto add = [&](const std::string &label) {
        if (std::find(labels.begin(), labels.end(), label) == labels.end())
            labels.push_back(label);
    };
    const TirvoLauncherCModCallbacks *mods = model ? model->mods : nullptr;
    std::string_view rest(ids ? ids : "");
    while (!rest.empty()) {
        const size_t cut = rest.find(';');
        const std::string_view piece = rest.substr(0, cut);
        // When no ';' is left, rest becomes empty and the loop ends after this piece. A trailing
        // ';' leaves nothing more to read.
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        const size_t slash = piece.find('/');
        // Empty pieces and pieces without '/' add nothing.
        if (piece.empty() || slash == std::string_view::npos)
            continue;
        const std::string package(piece.substr(0, slash));
        // The feature is everything after the first '/', so "p/f/g" gives package "p" and feature
        // "f/g".
        const std::string feature(piece.substr(slash + 1));
        bool found = false;
        if (mods && mods->resource_count && mods->resource_at) {
            const int32_t n = mods->resource_count(mods->user, package.c_str(), feature.c_str());
            for (int32_t r = 0; r < n; r++) {
                TirvoLauncherCModResource res{};
                // Failed lookups and optional resources are skipped. The label is terminated
                // before use because the record comes from the mod callbacks.
                if (!mods->resource_at(mods->user, package.c_str(), feature.c_str(), r, &res) || !res.required)
                    continue;
                res.label[sizeof res.label - 1] = '\0';
                add(res.label);
                found = true;
            }
        }
        if (!found)
            add(feature);
    }
    std::string out;
    for (const std::string &l : labels)
        out += (out.empty() ? "" : ", ") + l;
    return out;
}

// Walks each active room mod, splits its comma-separated feature ids and asks the mod callbacks
// for that feature's resources. Required resources that are not ready are collected. The result is
// empty when any needed callback is absent.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel *model,
                                                        const TirvoLauncherCNetplayCallbacks *t)
{
    std::vector<LobbyMissingFile> out;
    const TirvoLauncherCModCallbacks *mods = model ? model->mods : nullptr;
    if (!mods || !mods->resource_count || !mods->resource_at || !t || !t->lobby_mod_count || !t->lobby_mod_at)
        return out;
    const int32_t n = t->lobby_mod_count(t->user);
    for (int32_t i = 0; i < n; i++) {
        LobbyMod mod{};
        if (!t->lobby_mod_at(t->user, i, &mod) || !mod.active)
            continue;
        // The mod record's texts are terminated before they are split or passed on.
        mod.package_id[sizeof mod.package_id - 1] = '\0';
        mod.version[sizeof mod.version - 1] = '\0';
        mod.feature_ids[sizeof mod.feature_ids - 1] = '\0';
        std::string_view rest(mod.feature_ids);
        while (!rest.empty()) {
            // Feature ids are split at ',' here, while lobby_files_labels splits at ';'.
            const size_t cut = rest.find(',');
            const std::string feature(rest.substr(0, cut));
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            if (feature.empty())
                continue;
            const int32_t count = mods->resource_count(mods->user, mod.package_id, feature.c_str());
            for (int32_t r = 0; r < count; r++) {
                TirvoLauncherCModResource res{};
                if (!mods->resource_at(mods->user, mod.package_id, feature.c_str(), r, &res))
                    continue;
                if (!res.required || res.ready)
                    continue;
                res.label[sizeof res.label - 1] = '\0';
                // Entries are deduplicated by label alone. A resource needed by two mods is listed
                // once, with the package, feature and version of the first mod that named it.
                const bool listed = std::any_of(out.begin(), out.end(), [&](const LobbyMissingFile &f) {
                    return std::strcmp(f.resource.label, res.label) == 0;
                });
                if (!listed)
                    out.push_back({mod.package_id, feature, mod.version, res});
            }
        }
    }
    return out;
}

// Turns a drop into a provider request. Drops onto the source's own slot are ignored, and so are
// sources that find_slot cannot resolve or whose seat is empty. Another member's row is only ever
// moved by the host. For the member's own row, crossing tables, empty seats and taken seats each
// take a different path, and every failure is written to model->netplay_status.
void lobby_drop_member(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *t, const LobbySeatView &target,
                       int32_t index, int32_t source_slot, const LobbySeatView *views, int32_t view_count,
                       bool local_is_host)
{
    // The target's absolute slot: row 1 of a spectator view based at 8 gives slot 9.
    const int32_t target_slot = target.first_slot + index;
    if (!t || source_slot == target_slot)
        return;
    const LobbySeatView *source_view = nullptr;
    int32_t source_row = 0;
    if (!find_slot(views, view_count, source_slot, &source_view, &source_row) || !source_view->occupied[source_row])
        return;
    const LobbySeat &source = source_view->seats[source_row];
    const bool target_taken = target.occupied[index] != 0;
    const LobbySeat &occupant = target.seats[index];
    char text[160];
    auto move = [&] {
        // A nonzero result is reported as a failure, with the target shown by its prefix and
        // 1-based row, such as "S2".
        if (t->move_member(t->user, source_slot, target_slot) != 0) {
            std::snprintf(text, sizeof text, tr("Could not move %s to %s%d."), source.name, target.prefix, index + 1);
            set_status(model->netplay_status, text);
        }
    };
    // Dragging someone else does nothing unless the local member hosts and a move callback exists.
    if (!source.is_self) {
        if (local_is_host && t->move_member)
            move();
        return;
    }
    const bool may_spectate = t->host_may_spectate && t->host_may_spectate(t->user);
    const char *refusal = "This room cannot run the match with the host in the spectator table.";
    // A host crossing tables is moved directly when it may spectate. A host moving into the
    // spectator table without permission is refused. Any other crossing by the host, such as going
    // back to the players without permission, falls through to the seat request below.
    if (local_is_host && source_view->is_spectator != target.is_spectator) {
        if (may_spectate && t->move_member) {
            move();
            return;
        }
        if (target.is_spectator && !may_spectate) {
            set_status(model->netplay_status, tr(refusal));
            return;
        }
    } else if (!local_is_host && source_view->is_spectator && !target.is_spectator && target_taken &&
               occupant.is_host && !may_spectate) {
        set_status(model->netplay_status, tr(refusal));
        return;
    }
    if (!target_taken) {
        // A missing request_seat callback is reported the same way as a seat the host refused.
        if (!t->request_seat || t->request_seat(t->user, target_slot) != 0) {
            std::snprintf(text, sizeof text, tr("Could not move to %s%d (seat refused by the host)."), target.prefix,
                          index + 1);
            set_status(model->netplay_status, text);
        }
        return;
    }
    if (t->request_swap) {
        if (t->request_swap(t->user, target_slot) != 0) {
            std::snprintf(text, sizeof text, tr("Could not ask %s to swap seats."), occupant.name);
            set_status(model->netplay_status, text);
        }
        return;
    }
    // Reached only when the target is taken and there is no swap callback.
    std::snprintf(text, sizeof text, tr("%s%d is taken."), target.prefix, index + 1);
    set_status(model->netplay_status, text);
}

// Draws one 42 px table row per seat. PushID(slot) keeps widget IDs apart across both tables,
// because no two rows share a slot. Columns: drag handle and drop area, slot label, name with the
// P2 card toggle, status, latency, kick.
void draw_lobby_seat_row(LauncherModel *model, const LauncherTheme *theme, const TirvoLauncherCNetplayCallbacks *t,
                         const LobbySeatView &view, int32_t index, const LobbySeatView *views, int32_t view_count,
                         bool local_is_host, float line_height)
{
    const LauncherTheme &th = *theme;
    const int32_t slot = view.first_slot + index;
    const LobbySeat &seat = view.seats[index];
    const bool occupied = view.occupied[index] != 0;
    ImGui::PushID(slot);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, kRowHeight);

    // Column 0: the whole row is the drop target, the handle the drag source.
    ImGui::TableNextColumn();
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    // The selectable spans every column and allows overlap, so the whole row accepts drops while
    // the handle and buttons drawn over it still get their own input.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap,
                      ImVec2(0, kRowHeight));
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload(kPayload)) {
            int32_t source = -1;
            // A payload of the wrong size leaves source at -1. That matches no view, because views
            // start at slot 0 or at a base of at least 1, so lobby_drop_member ignores the drop.
            if (p->DataSize == sizeof source)
                std::memcpy(&source, p->Data, sizeof source);
            lobby_drop_member(model, t, view, index, source, views, view_count, local_is_host);
        }
        ImGui::EndDragDropTarget();
    }
    // The host with a move callback can drag any taken row. A guest can drag only their own row,
    // and only when a seat or swap request callback exists.
    const bool draggable = occupied && ((local_is_host && t->move_member) ||
                                        (seat.is_self && (t->request_seat || t->request_swap)));
    // The cursor goes back to the cell's start so the handle button overlays the left end of the
    // selectable.
    ImGui::SetCursorScreenPos(cell);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kRowHeight));
    draw_handle(cell, draggable, th);
    if (draggable) {
        if (ImGui::IsItemHovered())
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::BeginDragDropSource()) {
            // The payload carries the row's absolute slot, which the drop side reads back as
            // source_slot.
            ImGui::SetDragDropPayload(kPayload, &slot, sizeof slot);
            ImGui::Text("%s%d", view.prefix, index + 1);
            ImGui::SameLine();
            ImGui::TextUnformatted(seat.name);
            ImGui::SameLine();
            lobby_text_in(th.ok, seat.is_host ? "Host" : (view.is_spectator ? "Watching" : "Connected"));
            ImGui::EndDragDropSource();
        }
    }

    ImGui::TableNextColumn();
    char label[16];
    std::snprintf(label, sizeof label, "%s%d", view.prefix, index + 1);
    centred_text(line_height, th.text, label);

    ImGui::TableNextColumn();
    if (!occupied) {
        centred_text(line_height, th.text_dim, view.is_spectator ? "Open seat" : "Open slot");
        ImGui::TableNextColumn();
        centred_text(line_height, th.text_dim, "Waiting");
        ImGui::TableNextColumn();
        centred_text(line_height, th.text_dim, "—");
    } else {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - line_height) * 0.5f);
        member_name(model, th, seat);
        // The card toggle appears only on the players row with slot 1 (P2), on this console, when
        // the provider accepts card choices.
        if (!view.is_spectator && slot == 1 && is_psx(model) && t->set_memory_card_choice)
            memcard_toggle(model, th, t, seat, local_is_host);

        ImGui::TableNextColumn();
        // Status priority is host, watching, missing mods, missing files, not ready, then
        // connected. A guest missing one mod who is also not ready shows "Needs mods".
        const float *colour = th.ok;
        const char *status = "Connected";
        if (seat.is_host) {
            status = "Host";
        } else if (view.is_spectator) {
            status = "Watching";
            colour = th.text_dim;
        } else if (seat.mods_aware && seat.missing_mods > 0) {
            status = "Needs mods";
            colour = th.warn;
        } else if (seat.mods_aware && seat.missing_files > 0) {
            status = "Needs files";
            colour = th.warn;
        } else if (!seat.ready) {
            status = "Not ready";
            colour = th.warn;
        }
        centred_text(line_height, colour, status);
        std::string buffer;
        // The hover test refers to the status text just drawn. buffer is declared outside the test
        // so the tooltip pointer is still valid when SetTooltip copies it.
        if (ImGui::IsItemHovered())
            if (const char *tip = status_tooltip(seat, view.is_spectator, model, &buffer))
                ImGui::SetTooltip("%s", tip);

        ImGui::TableNextColumn();
        // The own seat and any negative latency show a dash instead of a number.
        if (seat.is_self || seat.latency_ms < 0) {
            centred_text(line_height, th.text_dim, "—");
        } else {
            char ms[24];
            std::snprintf(ms, sizeof ms, "%d ms", seat.latency_ms);
            centred_text(line_height, th.text, ms);
        }
    }

    ImGui::TableNextColumn();
    // The kick cell is drawn for open rows too, so its tooltip can explain why there is nothing to
    // kick.
    kick_cell(th, t, view, seat, occupied, slot, local_is_host);
    ImGui::PopID();
}

// Each frame starts with the provider work: pump, take in the last error, send the local card
// value and readiness, and launch if the provider says so. All of this runs before any early
// return. Drawing stops when an action is pending or the room has been left. Otherwise a fresh
// snapshot feeds the seat panel, the side panel and the three prompts.
void draw_lobby(LauncherModel *model, const LauncherTheme *theme)
{
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    if (!t || !theme)
        return;
    const LauncherTheme &th = *theme;
    np_view_size_combo(model);
    if (t->pump)
        t->pump(t->user);
    np_ingest_last_error(model, t);
    if (is_psx(model) && t->set_memory_card_choice)
        t->set_memory_card_choice(t->user, local_card_value(model), -1);
    if (t->set_local_ready)
        t->set_local_ready(t->user, launcher_model_can_launch(model) ? 1 : 0);
    if (t->launch_ready && t->launch_ready(t->user))
        np_try_launch(model);
    if (model->action != 0)
        return;
    // With no in_lobby callback, the model's LAN lobby flag decides whether the room is still
    // open.
    const bool in_room = t->in_lobby ? t->in_lobby(t->user) != 0 : model->lan_lobby != 0;
    if (!in_room) {
        lobby_text_in(th.text_dim, "Leaving lobby…");
        return;
    }

    LobbySnapshot snap;
    np_lobby_snapshot(model, t, &snap);
    const float avail = ImGui::GetContentRegionAvail().x;
    // At 920 px or more the panels sit side by side. At 1000 px the seats child gets 1000 - 380 -
    // 20 = 600 px, the side panel 380 px, with a 20 px gap. Narrower windows stack them, with a
    // 320 px side panel.
    const bool wide = avail >= 920.0f;
    // Both children get a transparent background. The colour is popped only after the second child
    // has ended.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (wide)
        ImGui::BeginChild("lobby_seats", ImVec2(avail - 380 - 20, 0));
    else
        ImGui::BeginChild("lobby_seats", ImVec2(avail, 0), ImGuiChildFlags_AutoResizeY);
    seats_panel(model, th, t, snap);
    ImGui::EndChild();
    if (wide)
        ImGui::SameLine(0, 20);
    else
        ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", wide ? ImVec2(380, 0) : ImVec2(avail, 320));
    side_panel(model, th, t);
    ImGui::EndChild();
    ImGui::PopStyleColor();

    // The three prompts are drawn after both children, so they draw over the room, and they use
    // the same snapshot as the tables.
    draw_lobby_settings_modal(model, theme, snap);
    draw_lobby_swap_prompt(model, theme, snap);
    draw_lobby_rom_prompt(model, theme, snap);
}

// Translates through launcher_i18n_text and draws the result unformatted, so a '%' in a name or
// text appears as itself.
void lobby_text_in(const float c[4], const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(c));
    ImGui::TextUnformatted(launcher_i18n_text(text));
    ImGui::PopStyleColor();
}
