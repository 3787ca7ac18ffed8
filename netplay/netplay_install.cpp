// Hands the launcher UI the netplay layer's entry points.
#include "netplay/netplay_install.h"

#include "launcher_ui/ui_netplay_funcs.h"
#include "imgui.h"
#include "netplay/lobby.h"
#include "netplay/moderation.h"
#include "netplay/netplay_views.h"

namespace {

// Maps a view number to a netplay page: 3 draw_netplay, 7 draw_lobby, 8 the mode page, 9 the
// sign-in page. Any other number draws nothing.
void draw_view(LauncherModel *model, const LauncherTheme *theme, int32_t view)
{
    // The netplay views exist only while netplay is on.
    if (!model || !theme || !model->netplay_on)
        return;
    switch (view) {
    case 3:
        draw_netplay(model, *theme);
        break;
    case 7:
        draw_lobby(model, theme);
        break;
    case 8:
        draw_netplay_mode_page(model, *theme);
        break;
    case 9:
        draw_netplay_signin_page(model, *theme);
        break;
    default:
        break;
    }
}

void draw_name_button(LauncherModel *model, const LauncherTheme *theme, float x, float y)
{
    // A null model or theme draws nothing. The table passes the theme by pointer, and the views
    // take it by reference.
    if (model && theme)
        np_draw_name_button(model, *theme, x, y);
}

void draw_footer(LauncherModel *model, const LauncherTheme *theme, int32_t view, float x, float y, float w)
{
    if (!model || !theme)
        return;
    // Only views 3 and 7 have footers, matching the pages draw_view draws with draw_netplay and
    // draw_lobby.
    if (view == 3)
        np_draw_browser_bar(model, *theme, x, y, w);
    else if (view == 7)
        draw_lobby_footer(model, theme, ImVec2(x, y), w);
}

void draw_modals(LauncherModel *model, const LauncherTheme *theme)
{
    if (model && theme)
        np_draw_modals(model, *theme);
}

void forget_run_state()
{
    // Clears the views' per-run state first, then the room state.
    np_views_forget_run_state();
    lobby_reset_room_state();
}

} // namespace

void netplay_install_launcher_ui_funcs()
{
    // Zero-initialised, then the seven slots below are set before the table is handed over.
    LauncherUiNetplayFuncs funcs{};
    funcs.moderation_load = tirvo_moderation_load;
    funcs.sync_lobby_view = np_sync_lobby_view;
    funcs.draw_view = draw_view;
    funcs.draw_name_button = draw_name_button;
    funcs.draw_footer = draw_footer;
    funcs.draw_modals = draw_modals;
    funcs.forget_run_state = forget_run_state;
    launcher_ui_install_netplay_funcs(&funcs);
}
