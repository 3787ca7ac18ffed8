// Interpreter bridge, stand-in form: the flags stay at rest until the bridge exists.
#include "runtime/interp_bridge.h"

int g_interp_apu_driving = 0;
uint32_t g_interp_wlog_pc24 = 0;
