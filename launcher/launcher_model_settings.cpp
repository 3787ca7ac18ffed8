// Launcher model: setting operations that keep a value inside what the descriptor offers (the renderer
// choice, the texture filter) and the controller-pak port count. The initialisation repairs the host's
// values through them. Main thread only.
#include "launcher/launcher_model.h"

#include <cstring>

void launcher_model_apply_renderer_settings(LauncherModel *model)
{
    if (!model || !model->renderer_offered)
        return;
    LauncherSettings &s = model->settings;
    const int32_t count = model->renderer_count;
    if (model->renderer_ids) {
        int32_t index = 0;
        for (int32_t i = 0; s.renderer_id[0] && i < count; i++) {
            if (model->renderer_ids[i] && std::strcmp(model->renderer_ids[i], s.renderer_id) == 0) {
                index = i;
                break;
            }
        }
        s.renderer_index = index;
        lm_copy_text(s.renderer_id, sizeof s.renderer_id, count > 0 ? model->renderer_ids[index] : nullptr);
        return;
    }
    if (model->renderer_labels && count > 0) {
        if (s.renderer_index >= 0 && s.renderer_index < count)
            return;
        s.renderer_index = 0;
        for (int32_t i = 0; i < count; i++) {
            if (model->renderer_labels[i] && std::strstr(model->renderer_labels[i], "OpenGL")) {
                s.renderer_index = i;
                break;
            }
        }
        return;
    }
    s.renderer_index = s.renderer_index != 0 ? 1 : 0;
}

int32_t launcher_model_normalize_texture_filter(const LauncherModel *model, int32_t v)
{
    if (!model || !model->texture_filter_values || model->texture_filter_count < 1)
        return v != 0 ? 1 : 0;
    for (int32_t i = 0; i < model->texture_filter_count; i++) {
        if (model->texture_filter_values[i] == v)
            return v;
    }
    return model->texture_filter_values[0];
}

int32_t launcher_model_pak_ports(const LauncherModel *model)
{
    if (!model)
        return 0;
    int32_t ports = model->player_count < 1 ? 1 : (model->player_count > 8 ? 8 : model->player_count);
    const SystemProfile *p = model->profile;
    if (lm_is_disc_console(model) && ports > 2 && !model->settings.multitap)
        ports = 2;
    if (!p || !p->paks)
        ports = ports < model->pak_port_count ? ports : model->pak_port_count;
    return ports < 0 ? 0 : (ports > kLauncherPakPorts ? kLauncherPakPorts : ports);
}
