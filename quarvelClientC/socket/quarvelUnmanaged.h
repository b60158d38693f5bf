/* The client handle as plain functions, for callers from a managed runtime.
 *
 * Each function behaves like the handle's operation of that name. It fills ex with two new heap
 * texts, empty after success, which the caller releases with quarvelFree(). */
#ifndef QUARVEL_UNMANAGED_H
#define QUARVEL_UNMANAGED_H

#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UnmanagedException {
    int remote;
    char *errorCode;
    char *message;
} UnmanagedException;

/* An UpdateFpUnmanaged is called once per message. cbSessionId is a heap text that it releases with
 * quarvelFree(); the unit stays the library's. It returns the unit's return QoS, or sets the
 * exception's errorCode to fail the whole update. The library copies these texts and frees none. */

/* Copies argv. */
QUARVEL_API QuarvelAccessUnparsed *getQuarvelAccessUnparsedUnmanaged(int argc,
                                                                     const char *const *argv);
QUARVEL_API void freeQuarvelAccessUnparsedUnmanaged(QuarvelAccessUnparsed *xa);

QUARVEL_API bool quarvelUnmanagedInitialize(QuarvelAccessUnparsed *xa, UpdateFpUnmanaged update,
                                            UnmanagedException *ex);
/* A NULL update keeps the function given earlier. */
QUARVEL_API char *quarvelUnmanagedConnect(QuarvelAccessUnparsed *xa, const char *qos,
                                          UpdateFpUnmanaged update, UnmanagedException *ex);
QUARVEL_API bool quarvelUnmanagedDisconnect(QuarvelAccessUnparsed *xa, const char *qos,
                                            UnmanagedException *ex);
QUARVEL_API char *quarvelUnmanagedPublish(QuarvelAccessUnparsed *xa, MsgUnit *unit,
                                          UnmanagedException *ex);
QUARVEL_API QosArr *quarvelUnmanagedPublishArr(QuarvelAccessUnparsed *xa, MsgUnitArr *units,
                                               UnmanagedException *ex);
QUARVEL_API void quarvelUnmanagedPublishOneway(QuarvelAccessUnparsed *xa, MsgUnit *units, int count,
                                               UnmanagedException *ex);
QUARVEL_API char *quarvelUnmanagedSubscribe(QuarvelAccessUnparsed *xa, const char *key,
                                            const char *qos, UnmanagedException *ex);

/* These three write count and the vector (NULL when count is 0) only after success. Release each
 * text with quarvelFree(), each unit with freeMsgUnitData(), then the vector with quarvelFree(). */
QUARVEL_API void quarvelUnmanagedUnSubscribe(QuarvelAccessUnparsed *xa, const char *key,
                                             const char *qos, UnmanagedException *ex, int *count,
                                             char ***texts);
QUARVEL_API void quarvelUnmanagedErase(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                                       UnmanagedException *ex, int *count, char ***texts);
QUARVEL_API void quarvelUnmanagedGet(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                                     UnmanagedException *ex, int *count, MsgUnit **units);

QUARVEL_API char *quarvelUnmanagedPing(QuarvelAccessUnparsed *xa, const char *qos,
                                       UnmanagedException *ex);
QUARVEL_API bool quarvelUnmanagedIsConnected(QuarvelAccessUnparsed *xa);
/* A heap text. */
QUARVEL_API char *quarvelUnmanagedUsage(void);

#ifdef __cplusplus
}
#endif

#endif
