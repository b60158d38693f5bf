/* What the C example programs have in common. */
#ifndef QUARVEL_DEMO_EXAMPLE_H
#define QUARVEL_DEMO_EXAMPLE_H

#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"

#define SAMPLE_PASSWORD "plover"
#define MAX_SETTING_CHARS 255

bool isHelpOption(const char *argument);
/* Prints the library's options followed by the program's own, and exits with code 1. */
_Noreturn void exitWithUsage(const char *ownOptions);

/* These exit with code 1 for a value that cannot go into the connect QoS as it is. */
void checkPassword(const char *password);
void checkCallbackSessionId(const char *sessionId);

/* Exits with code 1 when there is no memory for a handle. */
QuarvelAccessUnparsed *createHandle(int argc, char **argv);

/* Connects as the sample user, with moreQos behind the login. Both print the outcome. */
bool logIn(QuarvelAccessUnparsed *xa, const char *password, const char *moreQos, UpdateFp update,
           ExceptionStruct *e);
bool logOut(QuarvelAccessUnparsed *xa, ExceptionStruct *e);

/* Frees the handle and gives the exit code. */
int finish(QuarvelAccessUnparsed *xa, bool success);

/* Prints the error of a step, if there is one, and tells whether there was. */
bool failed(const char *step, const ExceptionStruct *e);
void printUpdate(const MsgUnit *unit);

#endif
