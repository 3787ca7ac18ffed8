// Guest call stack: the translated routines' call stack and watchdog. Stand-in form until it is built:
// only the name of the current translated routine, which stays null (no routine is translated yet).
// Threading: emulation thread only.
#pragma once

extern const char *g_last_tirvo_func;
