/* What the sources of the socket protocol share without exporting it. Not installed. */
#ifndef QUARVEL_SOCKET_INTERNAL_H
#define QUARVEL_SOCKET_INTERNAL_H

#include "quarvelClientC/socket/CallbackServerUnparsed.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_MESSAGE_LEN 1000000000
#define MAX_CONNECTION_USAGE_LEN 950
#define MAX_CALLBACK_USAGE_LEN 500
#define METHOD_PUBLISH_ONEWAY "publishOneway"
#define RETURN_QOS_OK "<qos><state id='OK'/></qos>"

/* quarvelSocket.c */

/* Returns n, or the result of the first send that sent nothing. */
int writen(int socket, const char *buffer, size_t n);
/* Returns the bytes received: fewer than n at end of stream or on an error. */
int readn(int socket, char *buffer, size_t n, ProgressFp progressFunction, void *progressData);
/* A heap buffer; NULL when the message would exceed MAX_MESSAGE_LEN or memory runs out. */
char *buildSocketMessage(char type, const char *requestId, const char *methodName,
                         const char *secretSessionId, const char *data, size_t dataLen, bool debug,
                         size_t *rawMsgLen);
/* Whether this error of parseSocketData() leaves a TCP stream somewhere inside a message. */
bool isFramingLost(const ExceptionStruct *e);
/* Explains in e why parseMsgUnitArr() or parseQosArr() has just returned NULL. */
void raiseParseFailure(ExceptionStruct *e, const char *methodName);

/* QuarvelConnectionUnparsed.c: the transports, with the connection record as userData */

int writenPlain(void *userData, int socket, const char *buffer, size_t n);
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
const char *callbackServerUsage(void);

#ifdef __cplusplus
}
#endif

#endif
