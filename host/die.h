// The host's fatal stop, callable from any subsystem on the thread that hits an unrecoverable condition:
// an error box titled with the window title, "Error: <message>" on stderr, exit status 1 through the C
// runtime's exit so exit handlers still run.
#pragma once

[[noreturn]] void Die(const char *message);
