// The first-run setup wizard and its progress modal, and the BIOS and disc-slot pick requests.
// The wizard's texts are shown as they stand (no translation lookup). Model fields it reads: the setup
// request (setup_pending), the page (setup_page: 0 build tools, 1 media), the job (job_running, job_text
// for the result line, status_text for the error line, job_title, job_progress, job_pulse), the BIOS state
// and the game file or disc set.
#include "launcher_ui/ui_setup_wizard.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_game_panel.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "platform/platform_url.h"

namespace {

// Popup IDs: each modal is opened, tested and begun with the same string, so every use must name
// the same constant.
const char *const kWizardName = "First-run setup";
const char *const kProgressName = "Setup progress";
const char *const kEllipsis = "\xE2\x80\xA6";

// Six entries, which matches the count passed with this array to request_disc_slot_picker.
const char *const kDiscPatterns[6] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

// Addresses of the pages the wizard can link to. This build knows none, so no link line is drawn; a build
// that has them fills these in.
const char *const kToolchainPackPage = "";
const char *const kToolchainReleasePage = "";
const char *const kDiscDumpToolPage = "";

// Treats null and zero-length strings alike, so optional model fields can be passed directly.
bool empty(const char *text)
{
    return !text || !text[0];
}

// Fallback wording when the model has no title, used inside sentences.
const char *title_of(const LauncherModel *m)
{
    return empty(m->title) ? "this game" : m->title;
}

const char *media_of(const LauncherModel *m)
{
    return empty(m->media_word) ? "ROM" : m->media_word;
}

// ASCII-only case-insensitive substring test that tries each position of text. With an empty
// needle it returns true for non-empty text and false for empty text, since the outer loop then
// never runs. text must not be null.
bool contains_ci(const char *text, const char *needle)
{
    const size_t n = std::strlen(needle);
    for (const char *p = text; *p; ++p) {
        size_t i = 0;
        // Also stops at the end of text, which leaves i below n, so a match cut short by the end
        // of text fails.
        while (i < n && p[i]) {
            char a = p[i], b = needle[i];
            if (a >= 'A' && a <= 'Z')
                a = (char)(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z')
                b = (char)(b - 'A' + 'a');
            if (a != b)
                break;
            ++i;
        }
        if (i == n)
            return true;
    }
    return false;
}

// Wraps at the window edge in the given colour, and always pops the pushed colour.
void wrapped(const float colour[4], const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(colour));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void gap(float h)
{
    ImGui::Dummy(ImVec2(0, h));
}

// A tooltip shown at once while the last item is hovered, also when it is disabled.
void hint(const char *text)
{
    // Null or empty text shows nothing, so callers can pass a possibly null blocker string.
    if (!empty(text) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled | ImGuiHoveredFlags_DelayNone))
        ImGui::SetTooltip("%s", text);
}

// A button size no narrower than its caption with the current frame padding, so that a larger font
// never clips the caption.
ImVec2 fit(const char *label, ImVec2 size)
{
    // Passing true ignores text after ##, so ID suffixes add no width. A 100-px caption with 12-px
    // padding needs 124: a requested 128 stays, 110 grows to 124, and 0 (auto size) is left for
    // ImGui.
    const float need = ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    return ImVec2(size.x > 0 && size.x < need ? need : size.x, size.y);
}

bool button(const char *label, ImVec2 size, bool enabled)
{
    // Draws the button disabled rather than hiding it, and reports a press only when enabled.
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

// The path row: status word, the path (or empty text) cut from the left, and the step's button.
template <typename Button>
void path_row(const LauncherTheme &th, const char *path, const char *empty_text, float width, bool ok,
              bool dim_when_empty, Button &&draw_button)
{
    // Left elision keeps the tail of a long path visible within width pixels.
    char shown[219];
    const bool set = !empty(path);
    elide_left(set ? path : empty_text, width, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    // ok alone sets both the status word and its colour, whether or not a path is set.
    ImGui::TextColored(ui_color(ok ? th.ok : th.warn), "%s", ok ? "OK" : "Needed");
    ImGui::SameLine();
    // dim_when_empty dims only the placeholder; a set path always uses the normal text colour.
    ImGui::TextColored(ui_color(set || !dim_when_empty ? th.text : th.text_dim), "%s", shown);
    ImGui::SameLine();
    // The wider frame padding applies to whatever the callback draws, and is popped afterwards.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    draw_button();
    ImGui::PopStyleVar();
}

// Shows the success line from job_text first, then the error line from status_text, each only when
// non-empty.
void result_lines(const LauncherModel *m, const LauncherTheme &th)
{
    if (m->job_text[0]) {
        gap(8);
        wrapped(th.ok, m->job_text);
    }
    if (m->status_text[0]) {
        gap(6);
        wrapped(th.warn, m->status_text);
    }
}

}  // namespace

void draw_setup_link(const LauncherTheme &th, const char *lead, const char *caption, const char *url)
{
    // Draws nothing without both an address and a caption; the lead text is optional.
    if (empty(url) || empty(caption))
        return;
    if (!empty(lead)) {
        ImGui::TextColored(ui_color(th.text_dim), "%s", lead);
        ImGui::SameLine();
    }
    // Through the launcher's own opener (not ImGui's shell hook), like every other link it opens. The
    // page simply stays unopened when the desktop refuses it.
    if (ImGui::TextLink(caption)) {
        std::string error;
        platform_open_url(url, &error);
    }
    // The full address shows as a tooltip on the link.
    hint(url);
}

namespace {

// ---- build-tools page ----

void pick_toolchain_zip(LauncherModel *m)
{
    // Opens a zip picker embedded in the wizard, starting at the previous choice when there is
    // one.
    PickRequest r;
    r.kind = kPickOpenFile;
    r.title = "Select build-tools zip";
    r.patterns = {"*.zip"};
    r.filter_label = "Toolchain zip archives";
    if (m->toolchain_zip[0])
        r.start_path = m->toolchain_zip;
    r.embed_in_wizard = true;
    r.on_result = [m](const char *path) {
        // A null path means the pick was cancelled, and nothing changes.
        if (!path)
            return;
        char copy[512];
        // The path goes through a local 512-byte copy, which truncates longer paths, before it is
        // written to toolchain_zip.
        std::snprintf(copy, sizeof copy, "%s", path);
        lm_copy_text(m->toolchain_zip, sizeof m->toolchain_zip, copy);
        // Clears the error line, so an earlier failure message goes away once a zip is chosen.
        m->status_text[0] = 0;
    };
    ui_pick(m, std::move(r));
}

// Returns true when the popup must close because a job started.
bool toolchain_page(LauncherModel *m, const LauncherTheme &th)
{
    // Update mode needs an installed pack, a newer offer and no skip this session; Back on the
    // media page clears the skip flag.
    const bool update = m->toolchain_installed && m->toolchain_update_available && !m->toolchain_update_skipped;
    char buf[512];
    ImGui::TextColored(ui_color(th.accent), "%s", update ? "Toolchain update" : "Build tools");
    if (update)
        std::snprintf(buf, sizeof buf,
                      "%s found a newer portable build-tools pack. Update now (recommended), keep your current "
                      "install for this session, or install from an offline zip.",
                      title_of(m));
    else
        std::snprintf(buf, sizeof buf,
                      "%s builds game sources on your machine. Install the portable build-tools pack, or provide "
                      "a matching zip for offline setup.",
                      title_of(m));
    wrapped(th.text_dim, buf);
    gap(12);
    ImGui::TextUnformatted("1. Portable toolchain");
    wrapped(th.text_dim,
            "The build-tools pack this build names is downloaded once and cached for reuse across titles. Every "
            "pack, downloaded or from a zip, is checked against the digest this build pins before it is "
            "unpacked or run. Uncheck to browse a local zip instead (for offline machines).");
    // Empty versions show a placeholder instead.
    const char *installed = m->toolchain_installed_version[0] ? m->toolchain_installed_version : "\xE2\x80\x94";
    const char *latest = m->toolchain_offered_version[0] ? m->toolchain_offered_version : "\xE2\x80\x94";
    // The version line shows only in update mode or when at least one version is known.
    if (update || m->toolchain_installed_version[0] || m->toolchain_offered_version[0]) {
        gap(4);
        ImGui::TextColored(ui_color(update ? th.warn : th.ok), "Installed: %s   Latest: %s", installed, latest);
    }
    if (!empty(kToolchainPackPage)) {
        gap(4);
        draw_setup_link(th, "Source / manual download:", "Build-tools pack page", kToolchainPackPage);
    }
    gap(6);
    // toolchain_auto_download is an int flag: the check box edits a bool copy, and 1 or 0 is
    // written back.
    bool download = m->toolchain_auto_download != 0;
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                        &download)) {
        m->toolchain_auto_download = download ? 1 : 0;
        // Turning download on clears the error line, since an error about the zip no longer
        // applies.
        if (download)
            m->status_text[0] = 0;
    }
    // The zip row is offered only while download is off.
    if (!m->toolchain_auto_download) {
        gap(8);
        ImGui::TextUnformatted("Toolchain zip");
        wrapped(th.text_dim,
                "Choose the build-tools zip archive named for this build. It is used only when its digest matches "
                "the one this build pins.");
        draw_setup_link(th, nullptr, "Build-tools releases", kToolchainReleasePage);
        gap(4);
        // OK here means only that a zip path is set; the placeholder is dimmed.
        path_row(th, m->toolchain_zip, "(none selected)", 320.0f, m->toolchain_zip[0] != 0, true, [m] {
            if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", fit("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32))))
                pick_toolchain_zip(m);
        });
    }
    result_lines(m, th);
    gap(14);
    // Next follows the model's rule; when disabled, the hint below gives the reason.
    const bool can = launcher_model_can_advance_toolchain(m);
    bool close = false;
    if (button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), can)) {
        // Contract of any build-tools job the model runs: it uses a pack, downloaded or from the chosen
        // zip, only after the pack's SHA-256 matches a digest this build pins, and unpacks it only inside
        // its target folder (no entry may leave it); a mismatch fails the job with its error line, which
        // this page then shows under the step with Next available again. This build has no such job:
        // the model then says that toolchain install is not available.
        launcher_model_start_ensure_toolchain(m);
        // The popup closes only when a job actually started. Otherwise the page stays open and
        // shows the model's error line.
        close = m->job_running != 0;
    }
    if (!can)
        hint("Enable automatic download or select a toolchain zip");
    if (update) {
        ImGui::SameLine();
        // Skipping lets the wizard move past this page for the rest of the session.
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34)))
            launcher_model_skip_toolchain_update(m);
        hint("Keep the installed toolchain for this session.");
    }
    return close;
}

// ---- media page ----

bool disc_profile(const LauncherModel *m)
{
    // A null profile counts as a non-disc profile.
    return m->profile && m->profile->disc_media;
}

bool has_prepare(const LauncherModel *m)
{
    // Either of the two hooks makes the prepare step available.
    return m->disc_prepare_hook || m->disc_prepare_progress_hook;
}

bool game_chosen(const LauncherModel *m)
{
    // Needs both the flag and a non-empty path.
    return m->has_game_file && m->game_path[0];
}

// The extension (with its dot) of a chosen PlayStation track image, else null.
const char *track_image_ext(const LauncherModel *m)
{
    if (!game_chosen(m))
        return nullptr;
    // Only the last path component is searched for the dot, so a dot in a folder name is ignored.
    const char *name = lm_final_component(m->game_path);
    const char *dot = std::strrchr(name, '.');
    // Matches .bin and .img case-insensitively; any other extension, .cue included, gives null.
    if (dot && (lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img")))
        return dot;
    return nullptr;
}

// Picks one heading and body from three cases: confirm without regen, regen (using the model's own
// texts when it offers a BIOS prepare), or first setup worded by console and by whether a BIOS
// applies.
void media_header(LauncherModel *m, const LauncherTheme &th, SetupConsoleKind c, bool confirm, bool regen, bool bios)
{
    char head[256], body[640];
    const char *t = title_of(m), *media = media_of(m);
    // Confirm together with regen falls to the regen branch, so a pending BIOS rebuild outranks
    // plain confirmation.
    if (confirm && !regen) {
        std::snprintf(head, sizeof head, bios ? "Confirm BIOS and %s" : "Confirm %s", media);
        if (bios && c == kSetupConsolePlayStation)
            std::snprintf(body, sizeof body,
                          "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                          "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                          "picks were cleared from settings.",
                          t);
        else if (bios)
            std::snprintf(body, sizeof body,
                          "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                          "previous picks were cleared from settings.",
                          media);
        else
            std::snprintf(body, sizeof body,
                          "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                          "was cleared from settings.",
                          media);
    } else if (regen) {
        if (launcher_model_bios_prepare_available(m)) {
            std::snprintf(head, sizeof head, "%s", launcher_model_bios_prepare_title(m));
            std::snprintf(body, sizeof body, "%s", launcher_model_bios_prepare_note(m));
        } else {
            std::snprintf(head, sizeof head, "Rebuild required for this BIOS");
            std::snprintf(body, sizeof body,
                          "%s was built against a different BIOS. Keep your selection below and choose Generate & "
                          "rebuild to compile this one in (you need a disc image for that), or switch back to "
                          "OpenBIOS to play now.",
                          t);
        }
    } else {
        std::snprintf(head, sizeof head, "Setup required");
        // SNES wording wins even when a BIOS applies. PlayStation gets the short body only when a
        // BIOS applies; otherwise the generic no-BIOS body is used.
        if (c == kSetupConsoleSnes)
            std::snprintf(body, sizeof body,
                          "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you "
                          "must legally own this dump).",
                          t, media);
        else if (!bios)
            std::snprintf(body, sizeof body,
                          "%s needs a playable %s before you can launch. Pick your file below (you must legally "
                          "own this dump).",
                          t, media);
        else if (c == kSetupConsolePlayStation)
            std::snprintf(body, sizeof body, "%s needs a %s to launch. You must legally own the dumps.", t, media);
        else if (c == kSetupConsoleGba)
            std::snprintf(body, sizeof body,
                          "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                          "below (you must legally own these dumps).",
                          t, media);
        else
            std::snprintf(body, sizeof body,
                          "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you "
                          "must legally own these dumps).",
                          t, media);
    }
    ImGui::TextColored(ui_color(th.accent), "%s", head);
    wrapped(th.text_dim, body);
    gap(10);
}

// The texts come from one of three fixed rows chosen by console. Only the PlayStation row treats
// the BIOS as optional and adds Use OpenBIOS.
void bios_step(LauncherModel *m, const LauncherTheme &th, SetupConsoleKind c)
{
    struct Row {
        const char *title, *note, *empty_text, *picker;
    };
    static const Row kGba = {"1. GBA BIOS (required)",
                             "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped "
                             "from a Game Boy Advance). Setup packages do not ship a redistributable GBA BIOS.",
                             "(none selected)", "Select GBA BIOS (gba_bios.bin)"};
    static const Row kPsx = {"1. PlayStation BIOS (optional)",
                             "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly "
                             "512 KB).",
                             "OpenBIOS", "Select PlayStation BIOS (SCPH1001.BIN)"};
    static const Row kOther = {"1. BIOS", "Browse for a BIOS image required by this console.", "(none selected)",
                               "Select BIOS file"};
    const Row &row = c == kSetupConsoleGba ? kGba : c == kSetupConsolePlayStation ? kPsx : kOther;
    ImGui::TextUnformatted(row.title);
    wrapped(th.text_dim, row.note);
    // An empty bios_path is the default; for PlayStation the placeholder is OpenBIOS.
    const bool path_set = m->settings.bios_path[0] != 0;
    // OK follows the model's bios_ok, not merely whether a path is set.
    path_row(th, m->settings.bios_path, row.empty_text, 300.0f, m->bios_ok != 0, true, [&] {
        if (ImGui::Button("Browse BIOS##setup", fit("Browse BIOS##setup", ImVec2(120, 32))))
            request_bios_picker(m, row.picker, true);
        if (c == kSetupConsolePlayStation) {
            ImGui::SameLine();
            // Enabled only while a path is set; requesting an empty path selects OpenBIOS.
            if (button("Use OpenBIOS##setup", fit("Use OpenBIOS##setup", ImVec2(128, 32)), path_set))
                launcher_model_request_bios_path(m, "");
            hint(path_set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
        }
    });
    // Uses the warn colour for a pick error or a needed rebuild, and dim text otherwise.
    if (m->bios_status_text[0])
        wrapped(m->bios_pick_error || m->bios_needs_rebuild ? th.warn : th.text_dim, m->bios_status_text);
    gap(12);
}

// Lists every disc of a multi-disc set in a bordered child. Each row shows the disc's label, its
// path or suggested name or a placeholder, and a Browse button bound to that slot.
void disc_set_step(LauncherModel *m, const LauncherTheme &th, int step)
{
    const int count = launcher_model_disc_count(m);
    const int ready = launcher_model_discs_ready_count(m);
    ImGui::Text("%d. Disc images (%d)", step, count);
    ImGui::TextColored(ui_color(ready < count ? th.warn : th.ok), "%d of %d located", ready, count);
    ImGui::SameLine();
    ImGui::TextColored(ui_color(th.text_dim), "- all discs are required.");
    ImGui::SameLine();
    ImGui::TextColored(ui_color(th.text_dim), "(?)");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
        ImGui::TextUnformatted(
            "Every disc must be a complete dump: a .cue sheet with all of its track .bin files beside it, a .chd "
            "compressed dump, or the .car image of an official re-release. A lone single-track .bin or .iso "
            "lacks the audio tracks and cannot be turned into a multitrack image. Dump your own discs with a "
            "disc-dumping tool that writes a .cue with its tracks, and point Generate at the .cue.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    // Fits exactly count rows plus padding, so the list never scrolls. With 3 discs, 8-px padding
    // and 27-px rows, the height is 16 + 81 = 97 px.
    const float height = 2.0f * style.WindowPadding.y + (float)count * ImGui::GetFrameHeightWithSpacing();
    if (ImGui::BeginChild("##setup_discs", ImVec2(0, height), ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < count; i++) {
            // Gives each row's Browse button its own ID, although every caption is the same.
            ImGui::PushID(i);
            const float x0 = ImGui::GetCursorPosX();
            const float avail = ImGui::GetContentRegionAvail().x;
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(ui_color(th.text), "%s", launcher_model_disc_label(m, i));
            // The path column: from 72 px into the row to 12 px short of the 88-px Browse button at the
            // row's right edge. avail was taken at the row's start, so the 72 px come off it as well.
            ImGui::SameLine(x0 + 72.0f);
            // With avail at 500 px, the column is 500 - 88 - 12 - 72 = 328 px wide.
            const float col = avail - 88.0f - 12.0f - 72.0f;
            char shown[259];
            if (launcher_model_disc_ready(m, i)) {
                const char *path = launcher_model_disc_path(m, i);
                elide_left(path, col, shown, sizeof shown);
                ImGui::TextColored(ui_color(th.text), "%s", shown);
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone))
                    ImGui::SetTooltip("%s", path);
            } else if (const char *name = launcher_model_disc_suggested_name(m, i); !empty(name)) {
                elide_left(name, col, shown, sizeof shown);
                ImGui::TextColored(ui_color(th.text_dim), "%s", shown);
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone))
                    ImGui::SetTooltip("Look for a file named:\n%s", name);
            } else {
                ImGui::TextColored(ui_color(th.text_dim), "(not selected)");
            }
            ImGui::SameLine(x0 + avail - 88.0f);
            if (ImGui::Button("Browse", ImVec2(88, 0))) {
                char title[160];
                // %.95s caps the label so the fixed text still fits in 160 bytes.
                std::snprintf(title, sizeof title, "Select %.95s (.cue/.bin/.car/.chd)",
                              launcher_model_disc_label(m, i));
                request_disc_slot_picker(m, i, title, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)",
                                         true);
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    // Needs at least one located disc to search next to, and is disabled once every disc is
    // located.
    const bool can_find = ready > 0 && ready < count;
    if (button("Find other discs", ImVec2(150, 28), can_find)) {
        const int found = launcher_model_autofill_sibling_discs(m);
        // The result goes into job_text, which result_lines shows as the success line.
        if (found > 0)
            std::snprintf(m->job_text, sizeof m->job_text, "Located %d more disc image(s).", found);
        else
            lm_copy_text(m->job_text, sizeof m->job_text,
                         "No sibling disc images found next to the one you picked -- browse for them.");
    }
    // The hint shows only when nothing is located, not when every disc is.
    if (ready == 0)
        hint("Pick one disc first, then this looks for the rest.");
}

void single_image_step(LauncherModel *m, const LauncherTheme &th, SetupConsoleKind c, int step)
{
    const char *media = media_of(m);
    ImGui::Text("%d. %s image", step, media);
    if (c == kSetupConsolePlayStation) {
        wrapped(th.text_dim,
                "Use a complete dump of your own disc: a .cue sheet with its track .bin files beside it, a .chd "
                "compressed dump, or the .car image of an official re-release. The game needs all of the disc's "
                "tracks, so a single-track .bin or .iso cannot be converted into a multitrack image. To make your "
                "own dump, use redumper, which writes a .cue with every track.");
        draw_setup_link(th, nullptr, "Open redumper", kDiscDumpToolPage);
    } else {
        wrapped(th.text_dim, c == kSetupConsoleGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                             : c == kSetupConsoleSnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                      : "Select your game ROM file.");
    }
    // The image counts as needed when no file is chosen, when the size label is "--", or, on a
    // disc profile, when the disc check's verdict is 0 or 3.
    const bool needed = !m->has_game_file || std::strcmp(m->game_size_label, "--") == 0 ||
                        (disc_profile(m) && (m->disc_check.verdict == 0 || m->disc_check.verdict == 3));
    char label[96];
    std::snprintf(label, sizeof label, "Browse %s##setup", media);
    // Without a game file the path is passed empty, so the placeholder shows undimmed.
    path_row(th, m->has_game_file ? m->game_path : "", "(none selected)", 360.0f, !needed, false, [&] {
        if (ImGui::Button(label, fit(label, ImVec2(128, 32)))) {
            char title[160];
            if (c == kSetupConsolePlayStation)
                std::snprintf(title, sizeof title, "Select %.95s (.cue/.bin/.car/.chd)", media);
            else
                std::snprintf(title, sizeof title, "Select %.95s", media);
            // Patterns come from the model when it has its own, else from the system profile, else
            // none; the count and filter label follow the same choice.
            const bool own = m->rom_patterns && m->rom_pattern_count > 0;
            const SystemProfile *p = m->profile;
            request_rom_picker(m, title,
                               own ? m->rom_patterns
                               : p ? p->rom_patterns
                                   : nullptr,
                               own ? m->rom_pattern_count
                               : p ? p->rom_pattern_count
                                   : 0,
                               own ? m->rom_filter_label
                               : p ? p->rom_filter_label
                                   : nullptr,
                               true);
        }
    });
    // The verdict block is drawn only for disc profiles, at the remaining width.
    if (disc_profile(m))
        draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x);
    if (c == kSetupConsolePlayStation) {
        // Extra warning for PlayStation when the chosen file ends in .bin or .img.
        if (const char *ext = track_image_ext(m)) {
            char warn[320];
            std::snprintf(warn, sizeof warn,
                          "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                          "discs are handled correctly.",
                          ext);
            wrapped(th.warn, warn);
        }
    }
}

// Asks for the disc to prepare. PlayStation gets a narrower filter, while other consoles also
// allow any file through *.*. A chosen path starts the prepare job at once; a cancel does nothing.
void pick_prepare_input(LauncherModel *m, SetupConsoleKind c)
{
    PickRequest r;
    r.kind = kPickOpenFile;
    r.embed_in_wizard = true;
    if (c == kSetupConsolePlayStation) {
        r.title = "Select disc (.cue/.bin/.car)";
        r.patterns = {"*.cue", "*.bin", "*.car"};
        r.filter_label = "PlayStation disc (.cue/.bin/.car)";
    } else {
        r.title = "Select raw disc dump to convert";
        r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        r.filter_label = "Disc dump";
    }
    r.on_result = [m](const char *path) {
        if (path)
            launcher_model_start_prepare_disc(m, path);
    };
    ui_pick(m, std::move(r));
}

// The label of the prepare button: the descriptor's own, else "Generate & rebuild…" when the prepare job
// rebuilds the game, else the console's wording.
const char *prepare_button_label(const LauncherModel *m, SetupConsoleKind c)
{
    if (!empty(m->prepare_button_label))
        return m->prepare_button_label;
    if (m->prepare_is_rebuild && m->prepare_rebuild_hook)
        return "Generate & rebuild\xE2\x80\xA6";
    return c == kSetupConsolePlayStation ? "Prepare disc\xE2\x80\xA6" : "Convert raw dump\xE2\x80\xA6";
}

// The prepare step, numbered `step`. Worded by the descriptor where it gives texts, else by console. Its
// button either prepares the chosen game file (when the descriptor says the job needs it) or asks for the
// disc to prepare. True when a job started.
bool prepare_step(LauncherModel *m, const LauncherTheme &th, SetupConsoleKind c, int step)
{
    // PlayStation gets the "Generate" wording and the other consoles get the "Convert" wording
    // whenever the descriptor gives no text.
    const bool psx = c == kSetupConsolePlayStation;
    gap(12);
    ImGui::Text("%d. %s", step,
                !empty(m->prepare_title) ? m->prepare_title
                                         : (psx ? "Generate from disc" : "Convert raw dump (optional)"));
    if (!empty(m->prepare_note))
        wrapped(th.text_dim, m->prepare_note);
    else
        wrapped(th.text_dim, psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file "
                                   ".bin/.car) with the local SDK, then verifies digests against the game "
                                   "identity. Always point Generate at the .cue when one exists."
                                 : "If your disc image is a raw dump that this game cannot boot directly, "
                                   "convert it here. Output is written next to the game.");
    const char *label = prepare_button_label(m, c);
    if (m->prepare_needs_game) {
        // Same readiness rule as the image step: a chosen game whose size label is not "--".
        const bool ready = game_chosen(m) && std::strcmp(m->game_size_label, "--") != 0;
        if (button(label, fit(label, ImVec2(240, 32)), ready)) {
            // The job is given a local copy of game_path of the same size, not the model field
            // itself.
            char game[sizeof m->game_path];
            std::snprintf(game, sizeof game, "%s", m->game_path);
            launcher_model_start_prepare_disc(m, game);
        }
        if (!ready) {
            char why[160];
            std::snprintf(why, sizeof why, "Select a verified %s first", media_of(m));
            hint(why);
        }
    } else if (ImGui::Button(label, fit(label, ImVec2(240, 32)))) {
        // Opens the picker instead; the job starts later, from the picker's result.
        pick_prepare_input(m, c);
    }
    // True whenever a job is running after this step, however it was started.
    return m->job_running != 0;
}

// True when the popup closes (a job started, or setup finished).
bool media_page(LauncherModel *m, const LauncherTheme &th, SetupConsoleKind c)
{
    const bool confirm = launcher_model_setup_media_confirm_only(m);
    const bool regen = launcher_model_setup_needs_bios_regen(m);
    const bool bios = launcher_model_bios_applies(m);
    media_header(m, th, c, confirm, regen, bios);
    // Steps count from 1; the BIOS step, when present, moves the image and prepare steps up by
    // one.
    int step = 1;
    if (bios) {
        bios_step(m, th, c);
        ++step;
    }
    // More than one disc selects the per-slot list, otherwise a single image row.
    if (launcher_model_disc_count(m) > 1)
        disc_set_step(m, th, step);
    else
        single_image_step(m, th, c, step);
    bool close = false;
    // Hidden in confirm-only mode; shown when a prepare hook or a rebuild hook exists.
    if (!confirm && (has_prepare(m) || m->rebuild_hook))
        close = prepare_step(m, th, c, step + 1);
    // Returns at once, so the result and button rows are skipped in the frame a job starts.
    if (close)
        return true;
    result_lines(m, th);
    gap(14);
    bool row = false;
    // Back appears only when the toolchain page is offered. It returns to page 0 and clears the
    // skip flag and both result lines.
    if (m->toolchain_offered) {
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            m->setup_page = 0;
            m->toolchain_update_skipped = 0;
            m->status_text[0] = 0;
            m->job_text[0] = 0;
        }
        row = true;
    }
    // Shown when a BIOS regen is needed and the prepare step is not drawn, either in confirm mode
    // or for lack of hooks.
    const bool rebuild_row = regen && (confirm || (!has_prepare(m) && !m->rebuild_hook));
    if (rebuild_row) {
        if (row)
            ImGui::SameLine();
        const bool prep = launcher_model_bios_prepare_available(m);
        const char *blocker = launcher_model_setup_bios_regen_blocker(m);
        // Disabled while the model reports a blocker, and that blocker is also the hint.
        if (button(prep ? launcher_model_bios_prepare_button(m) : "Generate & rebuild", ImVec2(220, 34), !blocker))
            launcher_model_setup_start_bios_regen(m);
        hint(blocker);
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34)))
            launcher_model_request_bios_path(m, "");
        hint("Play now with the bundled OpenBIOS (no rebuild).");
        // Closes the popup when the regen started a job.
        if (m->job_running)
            return true;
        row = true;
    } else if (m->prepare_required) {
        if (launcher_model_can_finish_setup(m) && m->action != 3) {
            launcher_model_finish_setup(m);
            return true;
        }
    } else {
        if (row)
            ImGui::SameLine();
        char label[128];
        if (confirm && !regen)
            std::snprintf(label, sizeof label, bios ? "Confirm BIOS and %s" : "Confirm %s", media_of(m));
        else
            std::snprintf(label, sizeof label, "Continue to launcher");
        // Continue's enabled state and its hint come from the model's rule and from
        // setup_finish_blocker.
        const bool can = launcher_model_can_finish_setup(m);
        if (button(label, ImVec2(220, 34), can)) {
            launcher_model_finish_setup(m);
            return true;
        }
        if (!can)
            hint(setup_finish_blocker(m));
        row = true;
    }
    // Keeps Quit, which the caller draws next, on the same line as the last button.
    if (row)
        ImGui::SameLine();
    return false;
}

}  // namespace

// Maps a free-form system label to a console by case-insensitive keywords, tried in order
// PlayStation, GBA, SNES; the first match wins. A null or empty label gives Other.
SetupConsoleKind setup_console_kind(const char *label)
{
    if (empty(label))
        return kSetupConsoleOther;
    if (contains_ci(label, "PLAYSTATION") || contains_ci(label, "psx") || contains_ci(label, "ps1"))
        return kSetupConsolePlayStation;
    if (contains_ci(label, "GAME BOY ADVANCE") || contains_ci(label, "gba"))
        return kSetupConsoleGba;
    if (contains_ci(label, "SUPER NINTENDO") || contains_ci(label, "snes"))
        return kSetupConsoleSnes;
    return kSetupConsoleOther;
}

// Returns the first reason finishing is blocked, or null when nothing blocks. The checks run in
// order: game chosen, no job running, BIOS rebuild, BIOS check, then the netplay track check. The
// game message sits in a static buffer that the next call overwrites.
const char *setup_finish_blocker(const LauncherModel *m)
{
    static char buf[160];
    if (!m)
        return nullptr;
    if (!game_chosen(m)) {
        std::snprintf(buf, sizeof buf, "Select a %s first", media_of(m));
        return buf;
    }
    if (m->job_running)
        return "Wait for the current job to finish";
    const bool bios = launcher_model_bios_applies(m);
    if (bios && m->bios_needs_rebuild)
        return launcher_model_bios_prepare_available(m)
                   ? "Prepare this BIOS first, or switch to OpenBIOS"
                   : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (bios && !m->bios_ok)
        return "BIOS check required";
    // The track layout blocks finishing only with netplay on and a disc profile.
    if (m->netplay_on && disc_profile(m) && !m->disc_check.tracks_ok)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

// Copies text unchanged when its wrapped height fits max_height. Otherwise it keeps the longest
// prefix that still fits with the ellipsis added, cut on a UTF-8 character boundary. A null or
// zero-size out does nothing, and null text gives an empty string.
void setup_fit_status(const char *text, float wrap_width, float max_height, char *out, size_t out_size)
{
    if (!out || out_size == 0)
        return;
    out[0] = 0;
    if (!text)
        return;
    const size_t len = std::strlen(text);
    if (ImGui::CalcTextSize(text, text + len, false, wrap_width).y <= max_height) {
        lm_copy_text(out, out_size, text);
        return;
    }
    auto boundary = [text](size_t n) {
        // Steps back over UTF-8 continuation bytes (top bits 10), so a cut never splits a
        // multi-byte character.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        return n;
    };
    // Measures the prefix of n bytes with the ellipsis appended, at the same wrap width.
    auto fits = [&](size_t n) {
        std::string s(text, n);
        s += kEllipsis;
        return ImGui::CalcTextSize(s.c_str(), nullptr, false, wrap_width).y <= max_height;
    };
    // lo is a prefix length taken as fitting, starting from 0, and hi is one that does not fit or
    // is the full length; each pass narrows the range.
    size_t lo = 0, hi = len; // the longest fitting prefix lies in [lo, hi)
    while (lo + 1 < hi) {
        // The midpoint is moved down to a character boundary, which can land on or below lo inside
        // a run of continuation bytes.
        const size_t mid = boundary(lo + (hi - lo) / 2);
        if (mid <= lo) {
            // No character boundary between lo and the middle: try the next boundary above it.
            size_t next = lo + 1;
            // Skips continuation bytes upward to the next character start, and stops the search
            // when that reaches hi or does not fit.
            while (next < hi && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            if (next >= hi || !fits(next))
                break;
            lo = next;
            continue;
        }
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    lo = boundary(lo);
    // %.*s prints exactly lo bytes, and snprintf truncates if out is smaller.
    std::snprintf(out, out_size, "%.*s%s", (int)lo, text, kEllipsis);
}

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &th)
{
    if (!m)
        return;
    // Opened on the first call; later calls only redraw the popup that is already open.
    if (!ImGui::IsPopupOpen(kProgressName))
        ImGui::OpenPopup(kProgressName);
    // Centred on the main viewport every frame, 480 px wide, with the height taken from the
    // content.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    if (!ImGui::BeginPopupModal(kProgressName, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // The heading is the job's title, else the prepare button's label, else "Setup".
    const char *heading = m->job_title[0]                   ? m->job_title
                          : !empty(m->prepare_button_label) ? m->prepare_button_label
                                                            : "Setup";
    ImGui::TextColored(ui_color(th.accent), "%s", heading);
    char buf[320];
    std::snprintf(buf, sizeof buf, "Please wait \xE2\x80\x94 %s is working. Do not close this window.", title_of(m));
    wrapped(th.text_dim, buf);
    gap(14);
    const char *status = m->job_text[0] ? m->job_text : "Working\xE2\x80\xA6";
    // Uses the warn colour when the status starts with WARNING or contains either do-not-close
    // phrase.
    const bool warn =
        std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") || std::strstr(status, "DO NOT");
    const float width = ImGui::GetContentRegionAvail().x;
    // The status box is two text lines tall. Longer status text is cut to fit it, and the cursor
    // is then set below the box, so the bar stays put as the text changes.
    const float box = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    // Room for the whole job_text plus the ellipsis bytes.
    char shown[sizeof m->job_text + 8];
    setup_fit_status(status, width, box, shown, sizeof shown);
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ui_color(warn ? th.warn : th.accent), "%s", shown);
    ImGui::PopTextWrapPos();
    ImGui::SetCursorPos(ImVec2(start.x, start.y + box));
    // An item after SetCursorPos makes the window's layout take in the moved cursor.
    ImGui::Dummy(ImVec2(0, 0));
    gap(8);
    // The bar follows the job's reported fraction, and the pulse while none is reported.
    const float fraction = m->job_progress >= 0.0f ? m->job_progress : m->job_pulse;
    ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 14), "");
    if (m->status_text[0]) {
        gap(8);
        wrapped(th.warn, m->status_text);
    }
    ImGui::EndPopup();
}

bool setup_wizard_polls_job(const LauncherModel *m)
{
    // The wizard draws only while setup is offered and either waits for the user or runs a job.
    return m && m->setup_offered && (m->setup_pending || m->job_running);
}

void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &th)
{
    if (!setup_wizard_polls_job(m))
        return;
    // Polls the prepare job before choosing which modal to draw, so job_running reflects this
    // frame's poll.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    if (!m->setup_pending)
        return;
    if (!ImGui::IsPopupOpen(kWizardName))
        ImGui::OpenPopup(kWizardName);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // While the picker is open in embedded mode, it replaces the wizard's body and the popup
    // widens to 720 px.
    const bool embedded = g_picker.open && g_picker.embedded;
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(embedded ? 720.0f : 640.0f, 0));
    // At least 520 px wide and at most 92% of the work area tall.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, 0.92f * vp->WorkSize.y));
    if (!ImGui::BeginPopupModal(kWizardName, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    bool close = false;
    if (embedded) {
        draw_builtin_rom_picker_contents(m, th, false);
    } else if (m->toolchain_offered && m->setup_page == 0) {
        close = toolchain_page(m, th);
    } else {
        close = media_page(m, th, setup_console_kind(m->system_label));
    }
    // Quit is hidden while the picker is embedded or the popup is closing. It only sets action to
    // 2 for the model to act on.
    if (!close && !embedded && ImGui::Button("Quit", ImVec2(100, 34)))
        m->action = 2;
    if (close)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Draws the progress modal in the same frame the job starts, so that frame is not left without
    // a modal.
    if (close && m->job_running)
        draw_setup_progress_modal(m, th);
}

// Uses the model's BIOS patterns when it has any, skipping null entries, and otherwise .bin and
// .rom. A chosen path goes to launcher_model_request_bios_path, and a cancel does nothing.
void request_bios_picker(LauncherModel *m, const char *title, bool embed_in_wizard)
{
    if (!m)
        return;
    PickRequest r;
    r.kind = kPickOpenFile;
    r.title = empty(title) ? "Select BIOS file" : title;
    if (m->bios_patterns && m->bios_pattern_count > 0) {
        for (int i = 0; i < m->bios_pattern_count; i++)
            if (m->bios_patterns[i])
                r.patterns.push_back(m->bios_patterns[i]);
        // Only the first label is used, as the filter label for all patterns.
        const char *label = m->bios_pattern_labels ? m->bios_pattern_labels[0] : nullptr;
        r.filter_label = label ? label : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.filter_label = "BIOS image (.bin .rom)";
    }
    // Starts at the current BIOS path when one is set.
    if (m->settings.bios_path[0])
        r.start_path = m->settings.bios_path;
    r.embed_in_wizard = embed_in_wizard;
    r.on_result = [m](const char *path) {
        if (path)
            launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(r));
}

void request_disc_slot_picker(LauncherModel *m, int slot, const char *title, const char *const *patterns, int count,
                              const char *filter_label, bool embed_in_wizard)
{
    if (!m)
        return;
    // Builds the same request as the ROM picker, then sends the result to the given disc slot
    // instead.
    PickRequest r = rom_pick_request(m, title, patterns, count, filter_label, embed_in_wizard);
    r.on_result = [m, slot](const char *path) {
        if (path)
            launcher_model_set_disc_path(m, slot, path);
    };
    ui_pick(m, std::move(r));
}
