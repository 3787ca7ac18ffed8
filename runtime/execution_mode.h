// Execution-mode policy: decides once per process whether optimized replacements of guest routines may run
// or the faithful floor (the plain low-level path) must, and which of the two publishes results; keeps the
// registry of the optimizations a build provides and counts fallbacks to the floor. This game registers
// no optimization, so every policy runs the floor; nothing in it asks for the mode.
// Threading: plain module state without locks; callers use it from one thread at a time.
#pragma once

#include <cstdint>

enum CorvaneExecutionMode : uint32_t {
    kExecutionModeOff = 0,     // optimizations blocked, floor publishes
    kExecutionModeOn = 1,      // optimizations allowed and publish
    kExecutionModeForce = 2,   // as on, and a fallback to the floor is a failure
    kExecutionModeVerify = 3,  // optimizations run, the floor publishes
    kExecutionModeAuto = 4,    // as on
};

enum : uint32_t { kExecutionOptimizationSlots = 32 };

// The policy: resolved on the first call from the build default, CORVANE_EXECUTION_MODE and
// CORVANE_FORCE_FLOOR, with its status lines on stderr; every later call returns that first result
// silently and ignores its argument.
uint32_t corvane_execution_mode(uint32_t build_default);
// "off", "on", "force", "verify", "auto"; "off" for any other value.
const char *corvane_execution_mode_name(uint32_t mode);
// The predicates decide by value: a value above 4 is named "off" but allows and publishes optimizations.
bool corvane_execution_optimized_allowed(uint32_t mode);
bool corvane_execution_publishes_floor(uint32_t mode);
bool corvane_execution_fallback_is_failure(uint32_t mode);
// A null or empty name is ignored. Otherwise it is counted (without limit), announced on stderr and kept
// in the next of the 32 slots while one is free. The name is not copied: it must outlive the process's
// use of the policy.
void corvane_execution_register_optimization(const char *name);
uint32_t corvane_execution_optimization_count();
// Counts a fallback (name may be null) and returns the new total; the line goes to stderr for the first
// 8 and then for every multiple of 256.
uint32_t corvane_execution_note_fallback(const char *name);
uint32_t corvane_execution_fallback_count();
