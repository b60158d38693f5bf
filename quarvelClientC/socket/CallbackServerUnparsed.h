/* The reader of a client handle's connection: hands responses to the requests that wait for them,
 * passes updates on and answers pings. The handle creates and frees it. */
#ifndef QUARVEL_CALLBACK_SERVER_UNPARSED_H
#define QUARVEL_CALLBACK_SERVER_UNPARSED_H

#include "quarvelClientC/socket/QuarvelConnectionUnparsed.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_RESPONSE_LISTENER_SIZE 100

typedef struct CallbackServerUnparsedStruct CallbackServerUnparsed;

/* Called once for a waiting request, on the reading thread. It may take over response->blob by
 * emptying it. */
typedef void (*ResponseHandlerFp)(MsgRequestInfo *info, SocketMessage *response);

/* Owns the array; passing it to sendUpdateReply releases it. */
typedef void (*UpdateCbFp)(MsgUnitArr *units, CallbackServerUnparsed *cb, ExceptionStruct *e,
                           SocketMessage *message);

typedef struct ResponseListener {
    MsgRequestInfo *info; /* NULL: the slot is free */
    ResponseHandlerFp function;
} ResponseListener;

struct CallbackServerUnparsedStruct {
    Properties *properties;
    int stopListenLoop; /* boolean; the stop flag of parseSocketData() */
    int listenSocket;
    int acceptSocket;
    int socketUdp;
    char *callbackHost; /* NULL after shutdown */
    int callbackPort;
    bool reusingConnectionSocket;
    int logLevel;
    LogFp logFunction;
    void *logData;

    /* The body of the callback thread; 1 when its own listener could not be set up. */
    int (*runCallbackThread)(CallbackServerUnparsed *cb);
    bool (*isListening)(CallbackServerUnparsed *cb);
    /* Stops the dispatching. A reused connection ends with its next message, undelivered. */
    void (*shutdown)(CallbackServerUnparsed *cb);
    UpdateCbFp updateCb;
    void *updateCbUserData;
    /* Read these sockets instead of opening a listener; they stay the caller's. */
    bool (*adoptConnectionSocket)(CallbackServerUnparsed *cb, int socket, int socketUdp);

    ResponseListener responseListeners[MAX_RESPONSE_LISTENER_SIZE];
    /* False when the table is full. */
    bool (*addResponseListener)(CallbackServerUnparsed *cb, MsgRequestInfo *info,
                                ResponseHandlerFp function);
    /* Returns the freed slot. NULL when the reader has taken the entry first: it then calls the
     * entry's function, and the request record must stay valid until it has. */
    ResponseListener *(*removeResponseListener)(CallbackServerUnparsed *cb, const char *requestId);

    bool callbackThreadEnded;
    void (*sendResponse)(CallbackServerUnparsed *cb, SocketMessage *request, MsgUnitArr *units);
    void (*sendExceptionReply)(CallbackServerUnparsed *cb, SocketMessage *request,
                               ExceptionStruct *e);
    /* Answers an update as UpdateFp describes, and frees units. */
    void (*sendUpdateReply)(bool success, CallbackServerUnparsed *cb, SocketMessage *request,
                            MsgUnitArr *units, ExceptionStruct *e);
    pthread_mutex_t listenMutex; /* serialises the dispatch of the TCP and UDP readers */
    SocketWriter writeToSocket;
    SocketReader readFromSocket;

    /* Private */
    void (*streamEnded)(void *updateCbUserData); /* called before waiting requests are failed */
    int ownedListener;                           /* closed when the record is freed */
    int ownedAccepted;
    pthread_mutex_t stateMutex; /* guards the table, callbackHost and the owned sockets */
};

#ifdef __cplusplus
}
#endif

#endif
