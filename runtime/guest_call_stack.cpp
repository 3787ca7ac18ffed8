// Guest call stack, stand-in form: no translated routine is ever current.
#include "runtime/guest_call_stack.h"

const char *g_last_tirvo_func = nullptr;
