/* The lower-level connection: sockets, request ids and the secret session id.
 *
 * Used alone it serves one thread at a time, reads each response itself and receives no callbacks.
 * Most applications want QuarvelAccessUnparsed, whose operations have the same contracts. */
#ifndef QUARVEL_CONNECTION_UNPARSED_H
#define QUARVEL_CONNECTION_UNPARSED_H

#include "quarvelClientC/socket/quarvelSocket.h"
#include "quarvelClientC/util/Properties.h"
#include "quarvelClientC/util/helper.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One request in flight; it lives on the sender's stack. */
typedef struct MsgRequestInfo {
    void *xa; /* the user data of the hook that is being called */
    char requestId[MAX_REQUESTID_LEN];
    const char *methodName;
    char responseType;       /* 0 while waiting, then 'R' or 'E' */
    BlobHolder blob;         /* heap: the request before the write, the response after the wait */
    BlobHolder responseBlob; /* filled by the callback thread */
    pthread_mutex_t responseMutex;
    bool responseMutexHeld; /* by the sender */
    pthread_cond_t responseCondition;
    bool rollback; /* the request was not written */
} MsgRequestInfo;

/* Returns info, or NULL with the exception set. */
typedef MsgRequestInfo *(*SendEventFp)(MsgRequestInfo *info, ExceptionStruct *e);

struct QueueProperties;
struct NetPiece;
typedef struct QuarvelConnectionUnparsedStruct QuarvelConnectionUnparsed;

struct QuarvelConnectionUnparsedStruct {
    int argc;
    const char *const *argv;
    Properties *properties;
    int socketToQuarvel;    /* -1 when closed */
    int socketToQuarvelUdp; /* -1 when closed or not in use */
    long requestId;         /* of the latest request */
    char secretSessionId[MAX_SECRETSESSIONID_LEN];
    bool isInitialized; /* stays set after a shutdown: a new connection needs a new record */

    bool (*initConnection)(QuarvelConnectionUnparsed *conn, ExceptionStruct *e);
    /* Always fails: the library has no queue. */
    bool (*initQueue)(QuarvelConnectionUnparsed *conn, struct QueueProperties *settings,
                      ExceptionStruct *e);
    char *(*connect)(QuarvelConnectionUnparsed *conn, const char *qos, ExceptionStruct *e);
    bool (*disconnect)(QuarvelConnectionUnparsed *conn, const char *qos, ExceptionStruct *e);
    char *(*publish)(QuarvelConnectionUnparsed *conn, MsgUnit *unit, ExceptionStruct *e);
    QosArr *(*publishArr)(QuarvelConnectionUnparsed *conn, MsgUnitArr *units, ExceptionStruct *e);
    void (*publishOneway)(QuarvelConnectionUnparsed *conn, MsgUnitArr *units, ExceptionStruct *e);
    char *(*subscribe)(QuarvelConnectionUnparsed *conn, const char *key, const char *qos,
                       ExceptionStruct *e);
    QosArr *(*unSubscribe)(QuarvelConnectionUnparsed *conn, const char *key, const char *qos,
                           ExceptionStruct *e);
    QosArr *(*erase)(QuarvelConnectionUnparsed *conn, const char *key, const char *qos,
                     ExceptionStruct *e);
    MsgUnitArr *(*get)(QuarvelConnectionUnparsed *conn, const char *key, const char *qos,
                       ExceptionStruct *e);
    char *(*ping)(QuarvelConnectionUnparsed *conn, const char *qos, ExceptionStruct *e);
    bool (*isConnected)(QuarvelConnectionUnparsed *conn);
    /* Ends the connection and wakes whoever is blocked on it. Safe from any thread. */
    void (*shutdown)(QuarvelConnectionUnparsed *conn);

    /* Called before a request is written; it may replace info->blob. */
    SendEventFp preSendEvent;
    void *preSendEventUserData;
    /* Called after the write to put the response into info->blob, or with info->rollback set. */
    SendEventFp postSendEvent;
    void *postSendEventUserData;

    void *queueP; /* reserved */
    int logLevel;
    LogFp logFunction;
    void *logData;
    bool useUdpForOneway;

    /* initConnection() chooses the transports unless they are set before. */
    SocketWriter writeToSocket;
    struct QuarvelZlibWriteBuffers *zlibWriteBuf; /* NULL without compression */
    SocketReader readFromSocket;
    struct QuarvelZlibReadBuffers *zlibReadBuf;

    /* Private. The descriptors are released with the record, not by shutdown: a thread that still
     * holds one must not find its number given to another file. */
    int ownedTcp;
    int ownedUdp;
    pthread_mutex_t sessionMutex; /* guards requestId and secretSessionId; taken last */
    /* Writes a message in pieces as writeToSocket writes it whole, with its userData; NULL where
     * only whole messages can be written. Set together with writeToSocket. */
    int (*writePieces)(void *userData, int socket, struct NetPiece *pieces, size_t count);
    /* The hooks leave info->blob alone before the write, so the payload is not copied for them. */
    bool hooksIgnorePayload;
};

/* Opens nothing. argv must outlive the record. NULL when memory runs out. */
QUARVEL_API QuarvelConnectionUnparsed *getQuarvelConnectionUnparsed(int argc,
                                                                    const char *const *argv);
QUARVEL_API void freeQuarvelConnectionUnparsed(QuarvelConnectionUnparsed *conn);

/* A static text. */
QUARVEL_API const char *quarvelConnectionUnparsedUsage(void);

#ifdef __cplusplus
}
#endif

#endif
