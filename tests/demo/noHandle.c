#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"

/* Takes the place of the library's function in the program that it is linked into. */
QuarvelAccessUnparsed *getQuarvelAccessUnparsed(int argc, const char *const *argv)
{
    (void)argc, (void)argv;
    return NULL;
}
