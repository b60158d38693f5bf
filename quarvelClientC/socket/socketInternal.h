/* What the sources of the socket protocol share without exporting it. Not installed. */
#ifndef QUARVEL_SOCKET_INTERNAL_H
#define QUARVEL_SOCKET_INTERNAL_H

#include "quarvelClientC/socket/CallbackServerUnparsed.h"
#include "quarvelClientC/socket/netSocket.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_MESSAGE_LEN 1000000000
#define MAX_CONNECTION_USAGE_LEN 950
#define MAX_CALLBACK_USAGE_LEN 500
#define METHOD_PUBLISH_ONEWAY "publishOneway"
#define RETURN_QOS_OK "<qos><state id='OK'/></qos>"

/* The longest header of a request: its fixed part and texts that fit the request's records. */
#define MAX_REQUEST_HEAD_LEN                                                                       \
    (16 + MAX_REQUESTID_LEN + MAX_METHODNAME_LEN + MAX_SECRETSESSIONID_LEN + INT64_STRLEN_MAX)

/* A payload in pieces, with the first piece left for the header of its message. */
typedef struct PayloadPieces {
    NetPiece *pieces; /* heap */
    size_t count;     /* the header's piece included */
    char *own;        /* heap: the bytes of the pieces that are not contents of the caller's */
} PayloadPieces;

/* quarvelSocket.c */

/* Returns n, or the result of the first send that sent nothing. */
int writen(int socket, const char *buffer, size_t n);
/* writen() for the pieces in order; it uses up the array. */
int writenPieces(int socket, NetPiece *pieces, size_t count);
/* Returns the bytes received: fewer than n at end of stream or on an error. */
int readn(int socket, char *buffer, size_t n, ProgressFp progressFunction, void *progressData);
/* A heap buffer; NULL when the message would exceed MAX_MESSAGE_LEN or memory runs out. */
char *buildSocketMessage(char type, const char *requestId, const char *methodName,
                         const char *secretSessionId, const char *data, size_t dataLen, bool debug,
                         size_t *rawMsgLen);
/* The header of a message whose payload is pieces[1] to pieces[count - 1] goes into head, and
 * pieces[0] becomes it; with debug, the message is printed as buildSocketMessage() prints it.
 * Returns the message's length, or 0 for a NULL text, a header longer than headSize or a message
 * that would exceed MAX_MESSAGE_LEN. */
size_t putSocketHead(char *head, size_t headSize, char type, const char *requestId,
                     const char *methodName, const char *secretSessionId, NetPiece *pieces,
                     size_t count, bool debug);
/* The pieces one after another in a heap buffer, with a NUL behind them as blobcpyAlloc() puts
 * it; NULL when memory runs out. */
char *joinPieces(const NetPiece *pieces, size_t count, size_t length);
/* The encoding of encodeMsgUnitArr() in pieces. Large contents are not copied: they must stay as
 * they are until the pieces are written. False when memory runs out or the size overflows; then
 * nothing is left to free. Release the result with freePayloadPieces(). */
bool encodeUnitsInPieces(MsgUnit *units, size_t count, PayloadPieces *payload);
void freePayloadPieces(PayloadPieces *payload);
/* Whether this error of parseSocketData() leaves a TCP stream somewhere inside a message. */
bool isFramingLost(const ExceptionStruct *e);
/* Explains in e why parseMsgUnitArr() or parseQosArr() has just returned NULL. */
void raiseParseFailure(ExceptionStruct *e, const char *methodName);

/* QuarvelConnectionUnparsed.c: the transports, with the connection record as userData */

int writenPlain(void *userData, int socket, const char *buffer, size_t n);
int writenPiecesPlain(void *userData, int socket, NetPiece *pieces, size_t count);
int writenCompressed(void *userData, int socket, const char *buffer, size_t n);
int readnPlain(void *userData, int socket, char *buffer, size_t n, ProgressFp progressFunction,
               void *progressData);
int readnCompressed(void *userData, int socket, char *buffer, size_t n, ProgressFp progressFunction,
                    void *progressData);

/* QuarvelAccessUnparsed.c */

/* The error of an operation that was given a NULL handle. */
void raiseNoHandle(const char *operation, ExceptionStruct *e);

/* CallbackServerUnparsed.c */

/* NULL when memory runs out. Free it only after its thread has ended. */
CallbackServerUnparsed *getCallbackServerUnparsed(int argc, const char *const *argv,
                                                  UpdateCbFp updateCb, void *updateCbUserData);
void freeCallbackServerUnparsed(CallbackServerUnparsed *cb);
/* Fails every request that waits for a response as a lost connection, for the reason why. Any
 * thread may call it while cb lives; end the connection first, so that a request which comes too
 * late for it fails in its write. */
void failWaitingRequests(CallbackServerUnparsed *cb, const char *why);
const char *callbackServerUsage(void);

#ifdef __cplusplus
}
#endif

#endif
