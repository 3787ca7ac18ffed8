// The moderation list, least form: nothing is read.
#include "netplay/moderation.h"

int32_t tirvo_moderation_load(const char *)
{
    return 0;
}
