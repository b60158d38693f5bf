/*
 * Puts plain functions over the function pointers of a client handle. Where an operation returns a
 * result and fills an error record, CALL checks the handle, runs the operation and copies the
 * record into the caller's ex. Updates travel the other way: the handle calls
 * interceptUpdateUnmanaged, which fetches the caller's function from the handle and runs it once
 * per unit. The results of unSubscribe, erase and get leave as a bare vector and a count.
 */
#include "quarvelClientC/socket/quarvelUnmanaged.h"

#include "quarvelClientC/socket/socketInternal.h"
#include "quarvelClientC/util/internal.h"

#include <stdlib.h>

/* Clears e, or says in it that there is no handle to call. */
static bool checkHandle(const QuarvelAccessUnparsed *xa, const char *operation, ExceptionStruct *e)
{
    initializeQuarvelException(e);
    if (xa == NULL)
        raiseNoHandle(operation, e);
    return xa != NULL;
}

/* The record lives on the caller's stack, so its texts are duplicated. What ex held before is
   overwritten, not freed. */
static void copyOut(const ExceptionStruct *e, UnmanagedException *ex)
{
    if (ex != NULL)
        *ex = (UnmanagedException){e->remote, strcpyAlloc(e->errorCode), strcpyAlloc(e->message)};
}

/* Declares "result" and fills it from the handle's operation; the outcome goes to ex. */
#define CALL(ResultType, operation, ...)                                                           \
    ExceptionStruct e;                                                                             \
    ResultType result =                                                                            \
        checkHandle(xa, #operation, &e) ? xa->operation(xa, __VA_ARGS__, &e) : (ResultType)0;      \
    copyOut(&e, ex)

/* userData has to be the handle itself, because the function to call is stored there. Without one,
   this returns false and leaves e untouched. */
static bool interceptUpdateUnmanaged(MsgUnitArr *units, void *userData, ExceptionStruct *e)
{
    QuarvelAccessUnparsed *xa = userData;
    /* Loaded once, so that the whole array goes to one function even if another thread stores a
       new one meanwhile. */
    UpdateFpUnmanaged update = ATOMIC_GET(xa->updateFpUnmanaged);
    if (update == NULL)
        return false;

    /* A failure does not end the loop: if the second of three units fails, the third is still
       delivered, and the result is false with the second unit's code in e. If several fail, the
       last code stays. */
    bool delivered = true;
    for (size_t i = 0; i < units->len; i++) {
        /* A record per unit: the texts of an earlier failure need not be valid any more. */
        UnmanagedException failure = {0};
        MsgUnit *unit = &units->msgUnitArr[i];
        const char *returnQos = update(strcpyAlloc(units->secretSessionId), unit, &failure);
        strcpyRealloc(&unit->returnQos, returnQos);
        if (orEmpty(failure.errorCode)[0] == '\0')
            continue;
        delivered = false;
        e->remote = failure.remote;
        strncpy0(e->errorCode, failure.errorCode, sizeof e->errorCode);
        if (failure.message != NULL)
            strncpy0(e->message, failure.message, sizeof e->message);
    }
    return delivered;
}

QuarvelAccessUnparsed *getQuarvelAccessUnparsedUnmanaged(int argc, const char *const *argv)
{
    if (argv == NULL || argc < 0)
        argc = 0;
    /* The extra slot keeps the vector NULL-terminated, and zeroing marks what was not copied: with
       argc 3 and a failure at index 1, slots 1 to 3 are NULL. */
    char **copy = calloc((size_t)argc + 1, sizeof *copy);
    bool complete = copy != NULL;
    for (int i = 0; complete && i < argc; i++)
        complete = (copy[i] = strcpyAlloc(orEmpty(argv[i]))) != NULL;

    QuarvelAccessUnparsed *xa =
        complete ? getQuarvelAccessUnparsed(argc, (const char *const *)copy) : NULL;
    /* On success the handle takes over the copy; otherwise it is released here. */
    if (xa != NULL)
        xa->ownedArgv = copy;
    else
        freeArgv(copy, argc);
    return xa;
}

void freeQuarvelAccessUnparsedUnmanaged(QuarvelAccessUnparsed *xa)
{
    if (xa != NULL)
        freeQuarvelAccessUnparsed(xa);
}

bool quarvelUnmanagedInitialize(QuarvelAccessUnparsed *xa, UpdateFpUnmanaged update,
                                UnmanagedException *ex)
{
    /* Stored before the call, so that an update arriving while it runs finds the function. A NULL
       is stored too, and updates then count as undelivered. */
    if (xa != NULL)
        ATOMIC_SET(xa->updateFpUnmanaged, update);
    CALL(bool, initialize, interceptUpdateUnmanaged);
    return result;
}

char *quarvelUnmanagedConnect(QuarvelAccessUnparsed *xa, const char *qos, UpdateFpUnmanaged update,
                              UnmanagedException *ex)
{
    if (xa != NULL && update != NULL)
        ATOMIC_SET(xa->updateFpUnmanaged, update);
    /* The interceptor is passed even when update is NULL, so a function given to initialize stays
       in use. */
    CALL(char *, connect, qos, interceptUpdateUnmanaged);
    return result;
}

bool quarvelUnmanagedDisconnect(QuarvelAccessUnparsed *xa, const char *qos, UnmanagedException *ex)
{
    CALL(bool, disconnect, qos);
    return result;
}

char *quarvelUnmanagedPublish(QuarvelAccessUnparsed *xa, MsgUnit *unit, UnmanagedException *ex)
{
    CALL(char *, publish, unit);
    return result;
}

QosArr *quarvelUnmanagedPublishArr(QuarvelAccessUnparsed *xa, MsgUnitArr *units,
                                   UnmanagedException *ex)
{
    CALL(QosArr *, publishArr, units);
    return result;
}

void quarvelUnmanagedPublishOneway(QuarvelAccessUnparsed *xa, MsgUnit *units, int count,
                                   UnmanagedException *ex)
{
    /* Wraps the caller's units without copying them. A count of -1 would turn into the largest
       size_t, so for a negative count the operation gets NULL instead of the array. */
    MsgUnitArr array = {.oneway = true, .len = (size_t)count, .msgUnitArr = units};
    ExceptionStruct e;
    if (checkHandle(xa, "publishOneway", &e))
        xa->publishOneway(xa, count >= 0 ? &array : NULL, &e);
    copyOut(&e, ex);
}

char *quarvelUnmanagedSubscribe(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                                UnmanagedException *ex)
{
    CALL(char *, subscribe, key, qos);
    return result;
}

/* Moves the vector to the caller and frees the rest. Clearing texts keeps freeQosArr away from
   what was moved; if count or texts is NULL, the whole result is freed. */
static void handOverTexts(QosArr *result, int *count, char ***texts)
{
    if (result != NULL && count != NULL && texts != NULL) {
        *count = (int)result->len;
        *texts = result->texts;
        result->texts = NULL;
    }
    freeQosArr(result);
}

void quarvelUnmanagedUnSubscribe(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                                 UnmanagedException *ex, int *count, char ***texts)
{
    CALL(QosArr *, unSubscribe, key, qos);
    handOverTexts(result, count, texts);
}

void quarvelUnmanagedErase(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                           UnmanagedException *ex, int *count, char ***texts)
{
    CALL(QosArr *, erase, key, qos);
    handOverTexts(result, count, texts);
}

void quarvelUnmanagedGet(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                         UnmanagedException *ex, int *count, MsgUnit **units)
{
    CALL(MsgUnitArr *, get, key, qos);
    if (result != NULL && count != NULL && units != NULL) {
        /* The parser has already put a NUL behind every content. */
        for (MsgUnit *u = result->msgUnitArr; u != NULL && u < result->msgUnitArr + result->len;
             u++) {
            /* Gives the caller a terminated text for an empty payload too. */
            if (u->content == NULL)
                u->content = strcpyAlloc("");
            u->returnQos = strcpyAlloc("<qos/>");
        }
        *count = (int)result->len;
        *units = result->msgUnitArr;
        /* The units now belong to the caller; only the wrapper is left to free. */
        result->msgUnitArr = NULL;
    }
    freeMsgUnitArr(result);
}

char *quarvelUnmanagedPing(QuarvelAccessUnparsed *xa, const char *qos, UnmanagedException *ex)
{
    CALL(char *, ping, qos);
    return result;
}

bool quarvelUnmanagedIsConnected(QuarvelAccessUnparsed *xa)
{
    return xa != NULL && xa->isConnected(xa);
}

char *quarvelUnmanagedUsage(void)
{
    return quarvelAccessUnparsedUsage(malloc(QUARVEL_MAX_USAGE_LEN));
}
