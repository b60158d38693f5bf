/* Shows how an application takes over the library's logging. Try "-logLevel TRACE". */
#include "demo/common/example.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs on every thread of the library, so it keeps no state and prints with one call. */
static void customLogger(void *logData, int currentLevel, int level, const char *location,
                         const char *format, ...)
{
    (void)logData;
    /* A message passes when its level is at most currentLevel; this comes first, so that dropped
       messages cost no formatting. */
    if (level > currentLevel)
        return;

    /* The first pass only measures: "n=%d" with 42 gives 4, so 5 bytes are allocated with the
       final zero. A negative length or a failed allocation drops the message. */
    va_list args;
    va_start(args, format);
    int length = vsnprintf(NULL, 0, format, args);
    va_end(args);
    char *text = length >= 0 ? malloc((size_t)length + 1) : NULL;
    if (text == NULL)
        return;
    /* The first pass used up args, so the list has to be started again. */
    va_start(args, format);
    vsnprintf(text, (size_t)length + 1, format, args);
    va_end(args);

    if (level == QUARVEL_LOG_TRACE)
        printf("%s %s\n", getLogLevelStr(level), text);
    else
        printf("{%s-%s-%s} [%s] %s\n", __DATE__, __TIME__, getLogLevelStr(level), location, text);
    free(text);
}

static bool exampleUpdate(MsgUnitArr *units, void *userData, ExceptionStruct *e)
{
    (void)userData, (void)e;
    for (size_t i = 0; i < units->len; i++) {
        printUpdate(&units->msgUnitArr[i]);
        /* Each message gets an allocated answer of its own, which stays with the unit and is not
           freed here. */
        units->msgUnitArr[i].returnQos = strcpyAlloc("<qos><state id='OK'/></qos>");
    }
    return true;
}

static bool ping(QuarvelAccessUnparsed *xa, ExceptionStruct *e)
{
    /* A null response means failure, with the reason in e. Otherwise the string belongs to this
       function, which releases it with quarvelFree. */
    char *response = xa->ping(xa, NULL, e);
    if (response == NULL) {
        printf("[client] ERROR: Pinging a connected server failed: errorCode=%s, message=%s\n",
               e->errorCode, e->message);
        return false;
    }
    printf("[client] Pinging a connected server, response=%s\n", response);
    quarvelFree(response);
    return true;
}

int main(int argc, char **argv)
{
    printf("[client] Try option '-help' if you need usage informations\n");
    const char *password = SAMPLE_PASSWORD;
    for (int i = 0; i < argc; i++) {
        if (isHelpOption(argv[i]))
            exitWithUsage("\n  -logLevel            ERROR | WARN | INFO | TRACE [WARN]"
                          "\n\nExample:"
                          "\n  LogDivert -logLevel TRACE "
                          "-dispatch/connection/plugin/socket/hostname server.example.com");
        /* Without a value after it, "-passwd" is ignored and the default stays; given twice, the
           last one counts. */
        if (strcmp(argv[i], "-passwd") == 0 && i + 1 < argc)
            password = argv[++i];
    }
    checkPassword(password);

    /* Before connect, which hands the log function on to the connection and the callback server. */
    QuarvelAccessUnparsed *xa = createHandle(argc, argv);
    xa->logFunction = customLogger;
    xa->logData = xa;

    ExceptionStruct exception;
    /* The chain stops at the first failure, so no logout is tried after a failed ping, but
       finish() receives the handle either way. */
    bool success = logIn(xa, password, "", exampleUpdate, &exception) && ping(xa, &exception) &&
                   logOut(xa, &exception);
    return finish(xa, success);
}
