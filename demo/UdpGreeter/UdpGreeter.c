/* Subscribes to a topic, publishes two oneway messages to it and prints the updates. With
 * "-dispatch/connection/plugin/socket/useUdpForOneway true" the messages go by UDP. */
#include "demo/common/example.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TOPIC_KEY "<key oid='HelloWorld'/>"

/* Both strings point to literals or into argv, so nothing in here is freed. */
typedef struct Settings {
    long sleepInterval;
    bool updateOneway;
    const char *password;
    const char *callbackSessionId;
} Settings;

/* Skips options it does not know, because createHandle reads the same argv. When an option is
   repeated, the last one counts. */
static Settings readSettings(int argc, char **argv)
{
    Settings settings = {1000, true, SAMPLE_PASSWORD, "greenKite"};
    for (int i = 0; i < argc; i++) {
        if (isHelpOption(argv[i]))
            exitWithUsage(
                "\n   -logLevel            ERROR | WARN | INFO | TRACE | DUMP [WARN]"
                "\n   -sleepInterval       Milliseconds to wait on callback messages [1000]");
        /* The last argument has no value behind it, so the loop ends before argv[++i] could fetch
           the terminating NULL. The help test stands above, since -help may well come last. */
        if (i + 1 == argc)
            break;
        /* ++i takes the value along, so it is not itself tested as an option: with -sleepInterval
           at 1 and 500 at 2 the loop goes on at 3. Text without a leading number gives 0. */
        if (strcmp(argv[i], "-sleepInterval") == 0)
            settings.sleepInterval = strtol(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "-updateOneway") == 0)
            settings.updateOneway = strcmp(argv[++i], "true") == 0;
        else if (strcmp(argv[i], "-passwd") == 0)
            settings.password = argv[++i];
        else if (strcmp(argv[i], "-dispatch/callback/sessionId") == 0)
            settings.callbackSessionId = argv[++i];
    }
    /* The checks see the values that will really be used, defaults included, and end the program
       before main has created a handle. */
    checkPassword(settings.password);
    checkCallbackSessionId(settings.callbackSessionId);
    return settings;
}

static bool exampleUpdate(MsgUnitArr *units, void *userData, ExceptionStruct *e)
{
    (void)userData, (void)e;
    for (size_t i = 0; i < units->len; i++)
        printUpdate(&units->msgUnitArr[i]);
    return true;
}

/* Initialising first tells us the address under which the server can call us back. */
static bool connectWithCallback(QuarvelAccessUnparsed *xa, const Settings *settings,
                                ExceptionStruct *e)
{
    if (!xa->initialize(xa, exampleUpdate, e)) {
        printf("[client] Connection to quarvel failed, please start the server or check your "
               "configuration\n");
        return false;
    }
    const CallbackServerUnparsed *cb = xa->callbackServer;
    /* The longest text fits: about 150 fixed characters, a session id of at most 255, a host cut
       to 120 and the port stay under 600. */
    char callbackQos[1024];
    if (snprintf0(
            callbackQos, sizeof callbackQos,
            "<queue relating='callback' maxEntries='50000' maxEntriesCache='10000'>  "
            "<callback type='SOCKET' sessionId='%s'>    socket://%.120s:%d  </callback></queue>",
            settings->callbackSessionId, cb->callbackHost != NULL ? cb->callbackHost : "",
            cb->callbackPort) == 0) {
        printf("[client] The callback QoS is too long\n");
        return false;
    }
    return logIn(xa, settings->password, callbackQos, exampleUpdate, e);
}

static bool subscribe(QuarvelAccessUnparsed *xa, bool updateOneway, ExceptionStruct *e)
{
    printf("[client] Subscribe message 'HelloWorld' with updateOneway=%s callback ...\n",
           updateOneway ? "true" : "false");
    const char *qos = updateOneway ? "<qos><updateOneway/><notify>false</notify></qos>"
                                   : "<qos><notify>false</notify></qos>";
    /* The returned status has to be freed here; whether the call worked is read from e before the
       text is touched. */
    char *status = xa->subscribe(xa, TOPIC_KEY, qos, e);
    if (failed("in subscribe", e))
        return false;
    printf("[client] Subscribe success, returned status is '%s'\n", status);
    quarvelFree(status);
    return true;
}

/* The three texts get memory of their own, since publish releases the units with
   freeMsgUnitArrInternal. After a false result the copies that did succeed stay set for that
   release. */
static bool fillUnit(MsgUnit *unit, const char *content)
{
    unit->key = strcpyAlloc(TOPIC_KEY);
    unit->content = strcpyAlloc(content);
    /* Counts without the terminating zero: "Some message payload" gives 20. */
    unit->contentLength = strlen(content);
    unit->qos =
        strcpyAlloc("<qos><expiration lifeTime='1000'/><forceUpdate>false</forceUpdate></qos>");
    return unit->key != NULL && unit->content != NULL && unit->qos != NULL;
}

static bool publish(QuarvelAccessUnparsed *xa, ExceptionStruct *e)
{
    printf("[client] Publishing oneway messages 'HelloWorld' ...\n");
    /* calloc leaves the second unit's pointers null when the first one fails to fill and && skips
       the second. */
    MsgUnitArr units = {.len = 2, .msgUnitArr = calloc(2, sizeof(MsgUnit))};
    bool filled = units.msgUnitArr != NULL &&
                  fillUnit(&units.msgUnitArr[0], "Some message payload") &&
                  fillUnit(&units.msgUnitArr[1], "Some other message payload");
    if (filled)
        xa->publishOneway(xa, &units, e);
    else
        printf("[client] Creating the messages failed, out of memory\n");
    freeMsgUnitArrInternal(&units);
    return filled && !failed("in publishOneway", e);
}

static bool erase(QuarvelAccessUnparsed *xa, ExceptionStruct *e)
{
    printf("[client] Erasing message 'HelloWorld' ...\n");
    QosArr *statuses = xa->erase(xa, TOPIC_KEY, "<qos/>", e);
    if (failed("in erase", e))
        return false;
    for (size_t i = 0; i < statuses->len; i++)
        printf("[client] Erase success, returned status is '%s'\n", statuses->texts[i]);
    freeQosArr(statuses);
    return true;
}

static bool greet(QuarvelAccessUnparsed *xa, const Settings *settings, ExceptionStruct *e)
{
    /* Subscribing precedes publishing, so the two messages meet an existing subscription. After a
       failure here erase is skipped and main disconnects. */
    if (!subscribe(xa, settings->updateOneway, e) || !publish(xa, e))
        return false;
    printf("[client] Waiting one second on update messages ...\n");
    sleepMillis(settings->sleepInterval);
    return erase(xa, e);
}

int main(int argc, char **argv)
{
    printf(
        "[client] Quarvel %s C SOCKET client, try option '-help' if you need usage informations\n",
        getQuarvelVersion());
    /* Runs before createHandle, so its exits for help or a refused value leave no handle behind. */
    Settings settings = readSettings(argc, argv);
    QuarvelAccessUnparsed *xa = createHandle(argc, argv);
    ExceptionStruct exception;

    if (!connectWithCallback(xa, &settings, &exception))
        return finish(xa, false);
    if (!greet(xa, &settings, &exception)) {
        /* Called directly and not through logOut, which would also print a failure of the
           disconnect; the exit code is 1 in either case. */
        xa->disconnect(xa, NULL, &exception);
        return finish(xa, false);
    }
    return finish(xa, logOut(xa, &exception));
}
