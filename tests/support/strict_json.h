// Strict JSON reading for report files: nlohmann's parser (which also rejects invalid UTF-8) plus a check
// that no object holds the same key twice, which the plain parser would silently merge.
#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace testsupport {

// Parses text into *out; false (with the reason) on a syntax error or a repeated key.
inline bool parse_strict_json(const std::string &text, nlohmann::json *out, std::string *why = nullptr)
{
    std::vector<std::set<std::string>> open;
    std::string duplicate;
    auto check = [&](int, nlohmann::json::parse_event_t event, nlohmann::json &parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start) {
            open.emplace_back();
        } else if (event == E::object_end) {
            if (!open.empty())
                open.pop_back();
        } else if (event == E::key && !open.empty()) {
            std::string key = parsed.get<std::string>();
            if (!open.back().insert(key).second && duplicate.empty())
                duplicate = key;
        }
        return true;
    };
    *out = nlohmann::json::parse(text, check, false);
    if (out->is_discarded()) {
        if (why)
            *why = "not valid JSON";
        return false;
    }
    if (!duplicate.empty()) {
        if (why)
            *why = "duplicate key \"" + duplicate + "\"";
        return false;
    }
    return true;
}

}  // namespace testsupport
