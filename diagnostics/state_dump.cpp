// Machine-state dump, stand-in form: writes nothing and reports the failure.
#include "diagnostics/state_dump.h"

int snes_state_dump(const char *directory, const char *prefix, const uint32_t *pixels, int32_t pitch_bytes,
                    int32_t first_column, int32_t height, uint32_t frame)
{
    (void)directory;
    (void)prefix;
    (void)pixels;
    (void)pitch_bytes;
    (void)first_column;
    (void)height;
    (void)frame;
    return -1;
}
