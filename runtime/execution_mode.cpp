// Execution-mode policy: the once-per-process resolution with its status lines, the predicates, the
// optimization registry and the fallback counter. The two switches come from the switch registry, read
// here only at the resolution. Threading: see execution_mode.h.
#include "runtime/execution_mode.h"

#include <cstdio>

#include "platform/platform_switches.h"

namespace {

// One row of kModeNames. Two spellings may share a mode value: "off" and "lle" both give
// kExecutionModeOff, and "on" and "hle" both give kExecutionModeOn.
struct ModeName {
    const char *name;
    uint32_t mode;
};

// The names accepted from CORVANE_EXECUTION_MODE, matched whole and without case, in this order.
constexpr ModeName kModeNames[] = {
    {"off", kExecutionModeOff},       {"on", kExecutionModeOn},   {"force", kExecutionModeForce},
    {"verify", kExecutionModeVerify}, {"auto", kExecutionModeAuto}, {"lle", kExecutionModeOff},
    {"hle", kExecutionModeOn},
};

// The one process-wide policy. optimization_count counts every registration, so it may exceed 32,
// while only the first 32 names are kept in optimizations. mode holds a resolved value only once
// resolved is true.
struct ExecutionPolicy {
    uint32_t mode;
    bool resolved;
    uint32_t optimization_count;
    const char *optimizations[kExecutionOptimizationSlots];
    uint32_t fallbacks;
};

// Static storage starts it zeroed: unresolved, no optimizations registered, no fallbacks counted.
ExecutionPolicy s_policy;

char ascii_lower(char c)
{
    // Only the ASCII letters A to Z are shifted; every other byte, including non-ASCII ones, is
    // compared unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_no_case(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        if (ascii_lower(*a) != ascii_lower(*b))
            return false;
    }
    // The loop stops when either string ends, so a prefix never matches. For "of" against "off",
    // the loop ends with *a == 0 and *b == 'f', which returns false.
    return *a == *b;
}

const ModeName *find_mode_name(const char *text)
{
    // The first matching row is returned, so the order of kModeNames decides whenever names could
    // overlap.
    for (const ModeName &row : kModeNames) {
        if (equals_no_case(text, row.name))
            return &row;
    }
    return nullptr;
}

void print_policy(uint32_t build_default, const char *source)
{
    // The predicates are applied to the mode already stored in s_policy. For example, verify
    // prints optimized=allowed and publishes=floor.
    uint32_t mode = s_policy.mode;
    fprintf(stderr,
            "[execution_mode] policy=%s (default %s, from %s) \u2014 optimized=%s publishes=%s registered=%u\n",
            corvane_execution_mode_name(mode), corvane_execution_mode_name(build_default), source,
            corvane_execution_optimized_allowed(mode) ? "allowed" : "blocked",
            corvane_execution_publishes_floor(mode) ? "floor" : "optimized", s_policy.optimization_count);
}

void print_optimizations()
{
    if (s_policy.optimization_count == 0) {
        fprintf(stderr, "[execution_mode] no optimized replacements are registered in this build \u2014 every "
                        "policy runs the faithful floor.\n");
        return;
    }
    // Only the stored names can be printed. With 40 registrations, the header line says
    // registered=40, but only slots 0 to 31 are listed.
    uint32_t stored = s_policy.optimization_count < kExecutionOptimizationSlots ? s_policy.optimization_count
                                                                                : kExecutionOptimizationSlots;
    for (uint32_t i = 0; i < stored; i++)
        fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_policy.optimizations[i]);
}

}  // namespace

uint32_t corvane_execution_mode(uint32_t build_default)
{
    // Every call after the first takes this path: its argument is ignored and nothing is printed.
    if (s_policy.resolved)
        return s_policy.mode;
    // The build default is the starting point. A recognised CORVANE_EXECUTION_MODE overrides it,
    // and CORVANE_FORCE_FLOOR overrides both.
    s_policy.mode = build_default;
    const char *source = "build default";
    if (const char *value = g_switches.execution_mode) {
        if (const ModeName *row = find_mode_name(value)) {
            s_policy.mode = row->mode;
            source = "CORVANE_EXECUTION_MODE";
        } else {
            fprintf(stderr,
                    "[execution_mode] ignoring CORVANE_EXECUTION_MODE='%s' (expected off|on|force|verify|auto)\n",
                    value);
        }
    }
    // Checked last so that it wins. For example, CORVANE_EXECUTION_MODE=force together with
    // CORVANE_FORCE_FLOOR resolves to off, with CORVANE_FORCE_FLOOR as the source.
    if (g_switches.force_floor) {
        s_policy.mode = kExecutionModeOff;
        source = "CORVANE_FORCE_FLOOR";
    }
    print_policy(build_default, source);
    print_optimizations();
    // Set only after the status lines have been printed; from here on, every call returns the
    // stored mode.
    s_policy.resolved = true;
    return s_policy.mode;
}

const char *corvane_execution_mode_name(uint32_t mode)
{
    static const char *const kNames[] = {"off", "on", "force", "verify", "auto"};
    // The order of kNames follows the enum values 0 to 4, so a mode value indexes its own name.
    return mode < sizeof(kNames) / sizeof(kNames[0]) ? kNames[mode] : "off";
}

bool corvane_execution_optimized_allowed(uint32_t mode)
{
    // Only off blocks optimizations. Verify allows them to run, but publishes_floor keeps their
    // results from being published.
    return mode != kExecutionModeOff;
}

bool corvane_execution_publishes_floor(uint32_t mode)
{
    return mode == kExecutionModeOff || mode == kExecutionModeVerify;
}

bool corvane_execution_fallback_is_failure(uint32_t mode)
{
    return mode == kExecutionModeForce;
}

void corvane_execution_register_optimization(const char *name)
{
    if (!name || !name[0])
        return;
    if (s_policy.optimization_count < kExecutionOptimizationSlots)
        s_policy.optimizations[s_policy.optimization_count] = name;
    s_policy.optimization_count++;
    fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

uint32_t corvane_execution_optimization_count()
{
    return s_policy.optimization_count;
}

uint32_t corvane_execution_note_fallback(const char *name)
{
    // The counter is incremented before the print decision. Totals 1 to 8 print, then 256, 512 and
    // so on; totals 9 to 255 are silent.
    uint32_t total = ++s_policy.fallbacks;
    if (total <= 8 || total % 256 == 0)
        fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n", name ? name : "(unnamed)", total);
    return total;
}

uint32_t corvane_execution_fallback_count()
{
    return s_policy.fallbacks;
}
