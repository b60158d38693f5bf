/* The wire format.
 *
 * A message:  offset 0   its total length, decimal, right-aligned in 10 characters
 *             offset 12  the type: 'I', 'R' or 'E'    (10, 11, 13 and 14 are reserved, 0)
 *             offset 15  the version: '1'
 *             offset 16  requestId NUL method NUL secretSessionId NUL payloadLength NUL payload
 * A unit:     qos NUL key NUL contentLength NUL content
 *
 * With "debug" a function prints what it does on stdout, secrets masked. */
#ifndef QUARVEL_SOCKET_H
#define QUARVEL_SOCKET_H

#include "quarvelClientC/util/basicDefs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes, the terminator included. */
#define MAX_REQUESTID_LEN 256
#define MAX_METHODNAME_LEN 20

#define MSG_TYPE_INVOKE 'I'
#define MSG_TYPE_RESPONSE 'R'
#define MSG_TYPE_EXCEPTION 'E'
#define MSG_VERSION '1'

/* Told, on the reading thread, how much of an incoming message has arrived. */
typedef void (*ProgressFp)(void *progressData, size_t bytesRead, size_t bytesExpected);

/* Writes all n bytes and returns n, or -1. */
typedef struct SocketWriter {
    int (*function)(void *userData, int socket, const char *buffer, size_t n);
    void *userData;
} SocketWriter;

/* Reads n bytes; returns fewer, or -1, at end of stream. */
typedef struct SocketReader {
    int (*function)(void *userData, int socket, char *buffer, size_t n, ProgressFp progressFunction,
                    void *progressData);
    void *userData;
    /* Loaded atomically before each read. While a thread is reading, set them with
     * __atomic_store_n(), the data first. */
    ProgressFp progressFunction;
    void *progressData;
} SocketReader;

typedef struct SocketMessage {
    size_t msgLen;
    char type;
    char version;
    char requestId[MAX_REQUESTID_LEN];
    char methodName[MAX_METHODNAME_LEN];
    char secretSessionId[MAX_SECRETSESSIONID_LEN];
    size_t dataLenUncompressed; /* what the header claims; blob.dataLen is what arrived */
    BlobHolder blob;            /* the payload, not terminated; data is NULL when it is empty */
} SocketMessage;

/* Reads one message; release its payload with freeBlobHolderContent(&holder->blob).
 * Returns false at end of stream or when *stopFlag (which may be NULL) is set. Otherwise a
 * non-empty e->errorCode means that the message was dropped: QUARVEL_ERR_USER_RESPONSE for a bad
 * message, and QUARVEL_ERR_USER_CONNECT for a bad length field, after which a TCP stream cannot be
 * read any further. */
QUARVEL_API bool parseSocketData(int socket, const SocketReader *reader, SocketMessage *holder,
                                 ExceptionStruct *e, int *stopFlag, bool udp, bool debug);

/* Release the result with freeBlobHolderContent(); it is empty when memory runs out.
 * A unit without content gets contentLength 0. */
QUARVEL_API BlobHolder encodeMsgUnit(MsgUnit *u, bool debug);
QUARVEL_API BlobHolder encodeMsgUnitArr(MsgUnitArr *a, bool debug);

/* Release the result with freeMsgUnitArr() or freeQosArr(). NULL, with errno set, when a text or a
 * content runs past the end of the data (EBADMSG) or memory runs out (ENOMEM). */
QUARVEL_API MsgUnitArr *parseMsgUnitArr(size_t dataLen, const char *data);
QUARVEL_API QosArr *parseQosArr(size_t dataLen, const char *data);

/* To and from the payload of an 'E' message. Release out with freeBlobHolderContent(). */
QUARVEL_API void encodeQuarvelException(BlobHolder *out, const ExceptionStruct *e, bool debug);
QUARVEL_API void convertToQuarvelException(const BlobHolder *blob, ExceptionStruct *e, bool debug);

#ifdef __cplusplus
}
#endif

#endif
