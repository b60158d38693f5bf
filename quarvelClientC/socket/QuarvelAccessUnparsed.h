/* The client handle: the header that a C application includes.
 *
 * Every operation clears the exception record first. A failure gives NULL or false and a non-empty
 * e->errorCode. Results belong to the caller: release a text with quarvelFree(), a QosArr with
 * freeQosArr(), a MsgUnitArr with freeMsgUnitArr(). Arguments stay the caller's.
 *
 * Any number of threads may call the operations; up to 100 requests can wait at a time. A handle
 * whose connection has ended stays unusable: make a new one to reconnect. An update function that
 * runs on the thread which reads the connection (-plugin/socket/multiThreaded false) cannot wait
 * for a response: such a request fails at once with QUARVEL_ERR_USER_WRONG_API_USAGE. */
#ifndef QUARVEL_ACCESS_UNPARSED_H
#define QUARVEL_ACCESS_UNPARSED_H

#include "quarvelClientC/socket/CallbackServerUnparsed.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUARVEL_MAX_USAGE_LEN 2048

struct UnmanagedException;
/* The update function of a managed caller; see quarvelUnmanaged.h. */
typedef char *(*UpdateFpUnmanaged)(const char *cbSessionId, MsgUnit *msgUnit,
                                   struct UnmanagedException *exception);

typedef struct QuarvelAccessUnparsedStruct QuarvelAccessUnparsed;

/* Where a connection's traffic stood, for trafficMoved(). */
typedef struct QuarvelTrafficMark {
    int64_t taken;   /* bytes of ours that the server has acknowledged */
    int64_t arrived; /* bytes that came from the server */
} QuarvelTrafficMark;

struct QuarvelAccessUnparsedStruct {
    int argc;
    const char *const *argv;
    Properties *properties;
    void *callerData; /* free for the application */
    UpdateFpUnmanaged updateFpUnmanaged;

    /* Initialises the handle if need be, logs in and returns the server's connect QoS. A QoS
     * without a callback element gets one that names this connection. */
    char *(*connect)(QuarvelAccessUnparsed *xa, const char *qos, UpdateFp update,
                     ExceptionStruct *e);
    /* Opens the connection and starts the callback thread. Once it has succeeded, later calls
     * change nothing, not even the update function. With a NULL one, updates are only acknowledged.
     */
    bool (*initialize)(QuarvelAccessUnparsed *xa, UpdateFp update, ExceptionStruct *e);
    bool (*disconnect)(QuarvelAccessUnparsed *xa, const char *qos, ExceptionStruct *e);
    /* The publish operations set each unit's returnQos to NULL without freeing it. */
    char *(*publish)(QuarvelAccessUnparsed *xa, MsgUnit *unit, ExceptionStruct *e);
    QosArr *(*publishArr)(QuarvelAccessUnparsed *xa, MsgUnitArr *units, ExceptionStruct *e);
    /* Does not wait for the server. Over UDP the units must fit into one datagram. */
    void (*publishOneway)(QuarvelAccessUnparsed *xa, MsgUnitArr *units, ExceptionStruct *e);
    char *(*subscribe)(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                       ExceptionStruct *e);
    QosArr *(*unSubscribe)(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                           ExceptionStruct *e);
    QosArr *(*erase)(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                     ExceptionStruct *e);
    MsgUnitArr *(*get)(QuarvelAccessUnparsed *xa, const char *key, const char *qos,
                       ExceptionStruct *e);
    char *(*ping)(QuarvelAccessUnparsed *xa, const char *qos, ExceptionStruct *e);
    bool (*isConnected)(QuarvelAccessUnparsed *xa);

    /* Replace these before initialize or connect. */
    int logLevel;
    LogFp logFunction;
    void *logData;
    /* Called once the release begun by freeQuarvelAccessUnparsed() has ended, on the thread that
     * ended it: from then on nothing uses the handle, its argv or its log function. Set it before
     * the free; NULL for none. */
    void (*releasedFunction)(void *releasedData);
    void *releasedData;

    QuarvelConnectionUnparsed *connection;  /* NULL before initialize */
    CallbackServerUnparsed *callbackServer; /* NULL before initialize */
    bool isInitialized;
    bool isShutdown;
    UpdateFp applicationUpdateFp;
    /* True: each update runs on a thread of its own, in no particular order, with at most
     * maxUpdateThreads of them in delivery at once; past that the callback thread waits, unless a
     * request waits for its answer, which may come behind the next update. False: updates run in
     * order on the callback thread, and the update function must not wait for a response. */
    bool multiThreadedDelivery;
    bool reservedFlag;
    long responseTimeout;     /* milliseconds; below 1: no limit */
    long pingResponseTimeout; /* a ping waits no longer than this either once the connection's
                                 bytes stop moving, so that a peer that has vanished or reads
                                 nothing is found */
    pthread_t callbackThreadId;
    int runningUpdateThreads;
    pthread_mutex_t writenMutex;
    pthread_mutex_t readnMutex;
    /* Ends the connection, so that every request that waits for a response fails at once as a
     * lost connection, also while the callback thread is inside an update, and later requests
     * fail too. Any thread may call it while the handle is allocated. */
    void (*endConnection)(QuarvelAccessUnparsed *xa);
    /* CLOCK_MONOTONIC nanoseconds of the last bytes handed to the connection, 0 before; read it
     * atomically. A write goes in steps, so that it moves while a large write makes progress. */
    int64_t writtenAtNanos;
    /* The same for the last bytes that arrived on the connection; every receive notes it, so
     * that it moves while a peer sends a message slowly. */
    int64_t readAtNanos;
    /* The bytes handed to the connection that the server has not taken yet, -1 when unknown. A
     * queue that refills to its cap reads the same although bytes went out: judge movement with
     * trafficMoved(). Any thread may call it while the handle is allocated. */
    long (*unsentBytes)(QuarvelAccessUnparsed *xa);
    /* Whether the connection's bytes moved since *mark, which it then brings up to date (a first
     * call on a zeroed mark sets it): the server took bytes of ours, or, while it holds none of
     * ours unacknowledged, bytes came from it. A server that takes none of our bytes does not
     * move, whatever it sends. Any thread may call it while the handle is allocated. */
    bool (*trafficMoved)(QuarvelAccessUnparsed *xa, QuarvelTrafficMark *mark);
    /* True once no update thread of the initialized handle runs, the caller's own excepted; false
     * when that has not come within millis (0: no limit). Stop the callback server first, or new
     * update threads may start meanwhile; call it holding no lock that an update function takes,
     * while the handle is allocated. */
    bool (*awaitOtherUpdateThreads)(QuarvelAccessUnparsed *xa, long millis);

    /* Private */
    pthread_mutex_t initMutex;  /* held while the connection is set up or shut down */
    pthread_mutex_t stateMutex; /* guards the counts that free waits for */
    pthread_cond_t stateChanged;
    int runningCalls;
    int runningCallbackThreads;
    int updatesInDelivery;
    int maxUpdateThreads; /* at least 1 */
    int awaitingCalls;    /* calls that wait for a response, or will */
    bool hasSeveralCpus;
    bool pollForResponse;
    bool releaseAfterReading; /* the callback thread releases the handle when it ends */
    char **ownedArgv;         /* freed with the handle */
    /* For the C++ socket driver: called on the thread that reads the connection once its stream
     * has ended, whoever ended it, before the requests that still wait fail. It must return soon
     * and must not wait for the handle. Set before initialize; NULL for none. */
    void (*streamEndedFunction)(QuarvelAccessUnparsed *xa);
};

/* Opens nothing. argv and its texts must outlive the handle. NULL when memory runs out. */
QUARVEL_API QuarvelAccessUnparsed *getQuarvelAccessUnparsed(int argc, const char *const *argv);

/* Ends the connection without a disconnect, fails the requests that still wait, and returns once no
 * thread uses the handle any more. It waits for running update functions, so do not call it while
 * holding a lock that they need. Called from an update function it returns at once instead, and the
 * handle, its argv and its log function stay in use until the running updates have ended; its
 * releasedFunction tells when. When no thread can be started for that release, the thread of the
 * calling update does it once the update has ended. */
QUARVEL_API void freeQuarvelAccessUnparsed(QuarvelAccessUnparsed *xa);

/* Writes the option help into usage, which holds QUARVEL_MAX_USAGE_LEN bytes, and returns it. */
QUARVEL_API char *quarvelAccessUnparsedUsage(char *usage);

#ifdef __cplusplus
}
#endif

#endif
