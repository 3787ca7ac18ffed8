// Pick requests: the desktop dialog when a dialog service exists, the built-in browser otherwise.
// A desktop answer that does not fit g_pick_buf is refused by the try-pickers (a "[launcher]" line says
// so) and reaches the callback as a cancel: a path cut short would name another file.
#include "launcher_ui/ui_pick.h"

#include <utility>

#include "launcher/launcher_files.h"
#include "launcher_ui/ui_builtin_picker.h"

char g_pick_buf[512];
bool g_native_picker_failed = false;

namespace {

constexpr int kAnswered = 1;
constexpr int kCancelled = 0;
constexpr int kCannotRun = -1;

// Runs the desktop dialog of the request's kind into g_pick_buf: 1 chosen, 0 cancelled, -1 no dialog.
int ask_desktop(const PickRequest &request)
{
    std::vector<const char *> patterns;
    for (const std::string &p : request.patterns)
        patterns.push_back(p.c_str());
    const char *const *list = patterns.empty() ? nullptr : patterns.data();
    int count = (int)patterns.size();
    const char *title = request.title.empty() ? nullptr : request.title.c_str();
    const char *label = request.filter_label.empty() ? nullptr : request.filter_label.c_str();
    switch (request.kind) {
    case kPickOpenFile:
        return launcher_try_pick_file(title, list, count, label, g_pick_buf, (int)sizeof(g_pick_buf));
    case kPickSaveFile:
        return launcher_try_pick_save_file(title, list, count, label, g_pick_buf, (int)sizeof(g_pick_buf));
    case kPickFolder:
        return launcher_try_pick_folder(title, g_pick_buf, (int)sizeof(g_pick_buf));
    default:
        return kCannotRun;
    }
}

}  // namespace

void ui_pick(LauncherModel *model, PickRequest request)
{
    if (launcher_native_file_picker_available()) {
        int answer = ask_desktop(request);
        if (answer == kAnswered || answer == kCancelled) {
            // A chosen path is never empty: an empty answer counts as a cancel.
            bool chosen = answer == kAnswered && g_pick_buf[0] != '\0';
            if (request.on_result)
                request.on_result(chosen ? g_pick_buf : nullptr);
            return;
        }
        g_native_picker_failed = true;
    }
    open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *filter_label, std::function<void(const char *)> on_result)
{
    PickRequest request;
    request.kind = kPickOpenFile;
    request.title = title ? title : "";
    request.patterns = std::move(patterns);
    request.filter_label = filter_label ? filter_label : "";
    request.on_result = std::move(on_result);
    ui_pick(model, std::move(request));
}

void ui_pick_folder(LauncherModel *model, const char *title, std::function<void(const char *)> on_result)
{
    PickRequest request;
    request.kind = kPickFolder;
    request.title = title ? title : "";
    request.on_result = std::move(on_result);
    ui_pick(model, std::move(request));
}
