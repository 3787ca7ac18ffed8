// Launcher start-up timing: one line per mark on the error stream, with the time since the previous mark
// and since the first, when PSX_LAUNCHER_BOOT_TIMING or ZAZ_BOOT_TIMING asks for it.
// Threading: the launcher's thread (the marks of one start-up follow each other on it).
#pragma once

// Prints "[boot-timing] +<since previous> ms  total <since first> ms  <label>" ("?" for a null or empty
// label) when timing is on. Whether it is on is decided at the first call of the process and kept:
// PSX_LAUNCHER_BOOT_TIMING when set and not empty, else ZAZ_BOOT_TIMING; off when neither is, when the one
// chosen begins with "0", or when the high-resolution clock has no frequency.
void launcher_boot_timing_mark(const char *label);
