// Host clock: monotonic time in nanoseconds for profiling and frame timing.
// Callable from any thread; the one-time probe of the clock is made on the first call and the result
// is never changed afterwards.
#pragma once

#include <cstdint>

// Monotonic host time in nanoseconds. 0 on every call when the platform has no usable monotonic clock.
uint64_t corvane_host_now_ns();
