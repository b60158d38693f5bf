/*
 * Carries the steps that the C example programs share, from checking settings to giving the exit
 * code. Settings are checked first, because logIn pastes the password into XML without escaping
 * it. Between createHandle and finish the library reports errors through the caller's
 * ExceptionStruct, which failed turns into a printed line and a bool. finish frees the handle, so
 * it has to come last.
 */
#include "demo/common/example.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool isHelpOption(const char *argument)
{
    return strcmp(argument, "-help") == 0 || strcmp(argument, "--help") == 0;
}

void exitWithUsage(const char *ownOptions)
{
    char usage[QUARVEL_MAX_USAGE_LEN];
    printf("Usage:\nQuarvel C SOCKET client %s\n%s%s\n", getQuarvelVersion(),
           quarvelAccessUnparsedUsage(usage), ownOptions);
    exit(1);
}

/* The value is a secret, so the message names only the rule. */
static void checkSetting(const char *name, const char *value, bool breaksXml, const char *forbidden)
{
    bool hasControl = false;
    /* The cast keeps bytes from 0x80 up, such as those of UTF-8 text, from counting as negative
       and so as control characters. */
    for (const char *c = value; *c != '\0'; c++)
        hasControl = hasControl || (unsigned char)*c < ' ';

    if (strlen(value) > MAX_SETTING_CHARS)
        printf("[client] The %s must not be longer than %d characters\n", name, MAX_SETTING_CHARS);
    else if (breaksXml || hasControl)
        printf("[client] The %s must not contain %s or a control character\n", name, forbidden);
    else
        return;
    exit(1);
}

/* It stands in a CDATA section, whose text the server reads as XML in its turn. */
void checkPassword(const char *password)
{
    checkSetting("password", password, strstr(password, "]]>") || strpbrk(password, "<&"),
                 "']]>', '<', '&'");
}

void checkCallbackSessionId(const char *sessionId)
{
    /* Both kinds of quote are refused because the id stands inside an attribute value. */
    checkSetting("callback session id", sessionId, strpbrk(sessionId, "'\"<&") != NULL,
                 "a quote, '<', '&'");
}

QuarvelAccessUnparsed *createHandle(int argc, char **argv)
{
    QuarvelAccessUnparsed *xa = getQuarvelAccessUnparsed(argc, (const char *const *)argv);
    if (xa == NULL) {
        printf("[client] Creating the client handle failed, out of memory\n");
        exit(1);
    }
    return xa;
}

bool logIn(QuarvelAccessUnparsed *xa, const char *password, const char *moreQos, UpdateFp update,
           ExceptionStruct *e)
{
    char qos[2048];
    /* A result of 0 is taken as text that did not fit, and then nothing is sent. */
    if (snprintf0(qos, sizeof qos,
                  "<qos> <securityService type='htpasswd' version='1.0'>  <![CDATA[   "
                  "<user>harlo</user>   <passwd>%s</passwd>  ]]> </securityService>%s</qos>",
                  password, moreQos) == 0) {
        printf("[client] The connect QoS is too long\n");
        return false;
    }
    /* The answer is not needed and is freed at once; e tells whether the login worked. */
    quarvelFree(xa->connect(xa, qos, update, e));
    if (failed("during connect", e))
        return false;
    printf("[client] Connected to quarvel, do some tests ...\n");
    return true;
}

bool logOut(QuarvelAccessUnparsed *xa, ExceptionStruct *e)
{
    xa->disconnect(xa, NULL, e);
    return !failed("in disconnect,", e);
}

int finish(QuarvelAccessUnparsed *xa, bool success)
{
    freeQuarvelAccessUnparsed(xa);
    if (success)
        printf("[client] Good bye.\n");
    return success ? 0 : 1;
}

bool failed(const char *step, const ExceptionStruct *e)
{
    /* An empty error code means no error, so ask right after the call that was given e. */
    if (e->errorCode[0] == '\0')
        return false;
    printf("[client] Caught exception %s errorCode=%s, message=%s\n", step, e->errorCode,
           e->message);
    return true;
}

void printUpdate(const MsgUnit *unit)
{
    char *xml = messageUnitToXml(unit);
    /* The text may be null, which %s must not be given. */
    printf("[client] CALLBACK update(): Asynchronous message update arrived:%s\n",
           xml != NULL ? xml : "");
    quarvelFree(xml);
}
