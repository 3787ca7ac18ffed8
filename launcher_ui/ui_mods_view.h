// The mods part of the launcher's view 4: the packages that failed to load, the choice between the
// Features and Installed packages pages, the pages themselves and the pieces they share (visibility rules,
// option editors, the author line with its links, the searches). Everything is read from the mod provider's
// table afresh each frame; between frames only the model's selection, search and status line and the
// editors' state below persist.
// Provider records are copied and every text field ended at its last byte before use; at most 8 author
// links are read whatever the record claims. Links open only when they are http:// or https://.
// Threading: the launcher's main thread, inside a frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;

// ---- visibility ----

// 1 when the feature is hidden and the table conceals hidden features; else 0 (null arguments: 0).
int launcher_mod_feature_concealed(const TirvoLauncherCModCallbacks *callbacks,
                                   const TirvoLauncherCModFeature *feature);
// Whether the Features page lists the feature: not hidden, or hidden, not concealed and enabled.
int launcher_mod_feature_listed(const TirvoLauncherCModCallbacks *callbacks, const TirvoLauncherCModFeature *feature);
// Whether the Installed packages page lists the package: unless every feature of it is concealed.
int launcher_mod_package_listed(const TirvoLauncherCModCallbacks *callbacks, const char *package_id);
// How many features the Features page lists (0 without a table or its feature_count/feature_at).
int launcher_mod_listed_feature_count(const TirvoLauncherCModCallbacks *callbacks);

// The text written after a refused provider call: last_error's when non-empty, else a fixed text.
std::string launcher_mod_failure_text(const TirvoLauncherCModCallbacks *callbacks);
// Writes text (cut to 255 bytes) to the model's mods status line.
void launcher_mod_set_status(LauncherModel *model, const std::string &text);

// Records with every text ended at its last byte and the link count kept within 0..8.
void mod_terminate(TirvoLauncherCModPackage *p);
void mod_terminate(TirvoLauncherCModFeature *f);
void mod_terminate(TirvoLauncherCModOption *o);
void mod_terminate(TirvoLauncherCModChoice *c);
void mod_terminate(TirvoLauncherCModVersion *v);
void mod_terminate(TirvoLauncherCModResource *r);
void mod_terminate(TirvoLauncherCModDiagnostic *d);
// Feature i fetched into a cleared record and ended; false when the provider did not fill it.
bool mod_fetch_feature(const TirvoLauncherCModCallbacks *callbacks, int32_t i, TirvoLauncherCModFeature *f);
// Whether the text holds the query, ASCII letters matching in either case (the views' searches).
bool mod_text_has(const std::string &text, const char *query);

// Feature mode: the table has all five feature members.
bool launcher_mod_feature_mode(const TirvoLauncherCModCallbacks *callbacks);

// ---- the view ----

// View 4's mods part (after the ROM PATCH block): the failed packages, the page choice and the page.
void draw_mods_part(LauncherModel *model, const LauncherTheme &theme);

// ---- Installed packages page and shared pieces ----

void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
// Text option: true when an edit was committed (the new text, at most 127 bytes, in value_out[128]).
bool draw_mod_text_option(const TirvoLauncherCModOption &option, char *value_out);
// Integer option: true when a value was committed (its decimal text in value_out[128]).
bool draw_mod_integer_option(const TirvoLauncherCModOption &option, char *value_out);
// "by: " and the author text with the link names in it drawn as links (at most 8 links are read). A link
// click opens its address when it is http:// or https://; the model's status line tells otherwise.
void draw_linkified_mod_author(LauncherModel *model, const char *author, const TirvoLauncherCModAuthorLink *links,
                               int32_t link_count, const LauncherTheme &theme);
bool mod_text_matches(const char *query, const TirvoLauncherCModPackage &package);
// A link that opens url when clicked (through mod_open_link).
void draw_mod_link(LauncherModel *model, const char *label, const char *url);
// Opens a provider's link: only http:// and https:// (scheme in any case); anything else is not opened
// and the status line says so. Success leaves the status line as it is.
void mod_open_link(LauncherModel *model, const char *url);
// One option's editor by its kind; true with the new value when changed. Read-only draws it disabled and
// never reports a change.
bool draw_mod_option_editor(const TirvoLauncherCModOption &option, bool read_only,
                            const std::function<bool(int32_t, TirvoLauncherCModChoice *)> &choice_at, char *value_out);
// The install button and its picker, shared by both pages.
void draw_mod_install_button(LauncherModel *model);

// ---- Features page ----

struct ModFeatureListItem {
    int32_t index = 0;
    TirvoLauncherCModFeature feature{};
};

void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
bool mod_feature_text_matches(const char *query, const TirvoLauncherCModFeature &feature);
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
// Opens the picker for one resource and stores the choice; on_done(path or null, stored) is optional.
void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const TirvoLauncherCModResource &resource,
                               std::function<void(const char *, bool)> on_done);
// Asks, one after the other, for every required resource from position start on that has no path.
void prompt_missing_mod_resources(LauncherModel *model, const std::string &package_id, const std::string &feature_id,
                                  int32_t start);
// The file URL of an existing folder, or false with an error text (which may be empty).
bool launcher_directory_url(const char *path, std::string *url_out, std::string *error_out);
// The file URL of a path (percent-encoded; drive letters and share paths kept).
std::string launcher_directory_path_url(const std::filesystem::path &path);
// "Disable all": switches every enabled, unconcealed feature off, rolling back on a refusal.
void mod_disable_all_features(LauncherModel *model);
