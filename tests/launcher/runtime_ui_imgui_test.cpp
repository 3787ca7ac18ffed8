// The runtime settings overlay's ImGui view without a window: the value text of each kind of row, and
// that drawing does nothing without an overlay or outside an ImGui frame.
#include <gtest/gtest.h>

#include "imgui.h"
#include "launcher/runtime_ui_imgui.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

struct Store {
    std::map<std::string, int32_t> values;
    std::map<std::string, std::string> texts;
    // Both callbacks look up the item's key and return 0 when the key is absent. Later cases rely
    // on this to produce "Unavailable" or "(not set)".
    static int get_value(void *user, const TirvoRuntimeUiItem *item, int32_t *out)
    {
        auto &values = static_cast<Store *>(user)->values;
        auto it = values.find(item->key);
        if (it == values.end())
            return 0;
        *out = it->second;
        return 1;
    }
    static int get_text(void *user, const TirvoRuntimeUiItem *item, char *buffer, size_t capacity)
    {
        auto &texts = static_cast<Store *>(user)->texts;
        auto it = texts.find(item->key);
        if (it == texts.end())
            return 0;
        // snprintf truncates the text to capacity and always terminates it with a nul.
        std::snprintf(buffer, capacity, "%s", it->second.c_str());
        return 1;
    }
};

struct UiDeleter {
    void operator()(TirvoRuntimeUi *ui) const { tirvo_runtime_ui_destroy(ui); }
};

TEST(RuntimeUiImguiValues, EachKindOfRowShowsItsValue)
{
    const char *const modes[] = {"Windowed", "Borderless"};
    // Choice values are not indices. Value 5 selects "Borderless", and value 3 matches no entry.
    const int32_t mode_values[] = {0, 5};
    TirvoRuntimeUiItem choice = {"display.mode", "S", "Mode", nullptr, kTirvoRuntimeUiChoice, 0, 5, 1};
    choice.choices = modes;
    choice.choice_count = 2;
    choice.choice_values = mode_values;
    const TirvoRuntimeUiItem items[] = {
        {"input.gyro_sensitivity", "S", "Gyro", nullptr, kTirvoRuntimeUiNumber, 25, 400, 5},
        {"audio.volume", "S", "Volume", nullptr, kTirvoRuntimeUiNumber, 0, 100, 5},
        {"video.vsync", "S", "Vsync", nullptr, kTirvoRuntimeUiSwitch, 0, 1, 1},
        {"system.quit", "S", "Quit", nullptr, kTirvoRuntimeUiAction, 0, 0, 1},
        {"player.name", "S", "Name", nullptr, kTirvoRuntimeUiText, 0, 0, 1},
        choice,
        {"missing", "S", "Missing", nullptr, kTirvoRuntimeUiNumber, 0, 9, 1},
        {"plain.choice", "S", "Plain", nullptr, kTirvoRuntimeUiChoice, 1, 3, 1},
    };
    struct Case {
        size_t item;
        int32_t value;
        const char *text;
        const char *shown;
    } cases[] = {
        {0, 150, nullptr, "1.50x"}, {0, 25, nullptr, "0.25x"}, {1, 150, nullptr, "150"},
        {2, 1, nullptr, "On"},      {2, 0, nullptr, "Off"},    {3, 0, nullptr, "OPEN"},
        {4, 0, nullptr, "(not set)"}, {4, 0, "Ada", "Ada"},    {5, 5, nullptr, "Borderless"},
        {5, 3, nullptr, "Unavailable"}, {6, 0, nullptr, "Unavailable"}, {7, 2, nullptr, "2"},
    };
    for (const Case &c : cases) {
        Store store;
        // The "missing" row never receives a value, so get_value returns 0 for it.
        if (std::string(items[c.item].key) != "missing")
            store.values[items[c.item].key] = c.value;
        if (c.text)
            store.texts[items[c.item].key] = c.text;
        TirvoRuntimeUiDesc d{};
        d.items = items;
        d.item_count = std::size(items);
        d.user = &store;
        d.get_value = Store::get_value;
        d.get_text = Store::get_text;
        // A fresh overlay is built per case, reading from that case's Store.
        std::unique_ptr<TirvoRuntimeUi, UiDeleter> ui(tirvo_runtime_ui_create(&d));
        char shown[64];
        tirvo_runtime_ui_imgui_value_text(ui.get(), &items[c.item], shown, sizeof shown);
        EXPECT_STREQ(shown, c.shown) << items[c.item].key << " = " << c.value;
    }
}

TEST(RuntimeUiImguiValues, DrawingNeedsAnOverlayAndAnImguiFrame)
{
    // d{} leaves every callback null, so the overlay has no value source.
    const TirvoRuntimeUiItem items[] = {{"k", "S", "L", nullptr, kTirvoRuntimeUiSwitch, 0, 1, 1}};
    TirvoRuntimeUiDesc d{};
    d.items = items;
    d.item_count = 1;
    std::unique_ptr<TirvoRuntimeUi, UiDeleter> ui(tirvo_runtime_ui_create(&d));
    tirvo_runtime_ui_open(ui.get());
    tirvo_runtime_ui_set_status(ui.get(), "Hello");
    // With no ImGui context, both render calls must return without touching ImGui.
    ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
    tirvo_runtime_ui_render_imgui(ui.get());  // no context
    tirvo_runtime_ui_render_imgui(nullptr);

    // A context between frames is no frame either.
    ImGui::CreateContext();
    tirvo_runtime_ui_render_imgui(ui.get());
    ImGui::DestroyContext();
    // status_frames is still at the 180 that follows set_status, which shows that no render call
    // counted it down.
    EXPECT_EQ(ui->status_frames, 180) << "nothing ran";
    // The buffer is pre-filled, so a null overlay must still clear it to an empty string.
    char shown[8] = "junk";
    tirvo_runtime_ui_imgui_value_text(nullptr, &items[0], shown, sizeof shown);
    EXPECT_STREQ(shown, "");
}

}  // namespace
