// Helpers for tests that drive the host loop in process: keys pushed into SDL's event queue and the
// breadcrumbs the run left.
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/host_report.h"

namespace hostevents {

// The breadcrumbs of the run so far that begin with prefix.
inline std::vector<std::string> breadcrumbs_starting(const std::string &prefix)
{
    std::vector<std::string> found;
    uint32_t held = std::min<uint32_t>(host_report_breadcrumb_count(), kHostReportRingSize);
    for (uint32_t i = 0; i < held; i++) {
        Breadcrumb b;
        if (host_report_breadcrumb_at(i, &b) && std::string(b.msg).rfind(prefix, 0) == 0)
            found.push_back(b.msg);
    }
    return found;
}

// One key press and release with the given modifiers.
inline void push_key(SDL_Keycode key, SDL_Keymod mod)
{
    for (bool down : {true, false}) {
        SDL_Event event = {};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.key = key;
        event.key.mod = mod;
        event.key.down = down;
        ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    }
}

// One key held down: its press, `repeats` auto-repeats as SDL marks them, and its release.
inline void push_held_key(SDL_Keycode key, SDL_Keymod mod, int repeats)
{
    for (int i = 0; i <= repeats + 1; i++) {
        const bool down = i <= repeats;
        SDL_Event event = {};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.key = key;
        event.key.mod = mod;
        event.key.down = down;
        event.key.repeat = down && i > 0;
        ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    }
}

}  // namespace hostevents
