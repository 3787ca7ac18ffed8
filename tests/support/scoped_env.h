// Environment variables set for one scope: every variable a test touched gets its old value (or none) back
// when the scope ends, and the switch registry is reloaded so g_switches matches the restored environment.
#pragma once

#include "platform/platform_switches.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnv {
public:
    // reload_on_set: reload the switches after every set (off for tests that reload by hand).
    explicit ScopedEnv(bool reload_on_set = true) : reload_on_set_(reload_on_set) {}
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    ~ScopedEnv()
    {
        for (const auto &[name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        switches_reload();
    }
    // value null: unset.
    void set(const std::string &name, const char *value)
    {
        if (!saved_.count(name)) {
            const char *old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
        if (reload_on_set_)
            switches_reload();
    }

private:
    bool reload_on_set_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testsupport
