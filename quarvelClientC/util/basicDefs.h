/* The records and callback types that the whole C API shares. */
#ifndef QUARVEL_BASIC_DEFS_H
#define QUARVEL_BASIC_DEFS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define QUARVEL_API __attribute__((visibility("default")))
#define QUARVEL_PRINTF(formatArg, firstValue) __attribute__((format(printf, formatArg, firstValue)))

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes, the terminator included. */
#define EXCEPTIONSTRUCT_ERRORCODE_LEN 56
#define EXCEPTIONSTRUCT_MESSAGE_LEN 1024
#define MAX_SECRETSESSIONID_LEN 256
#define INT64_STRLEN_MAX 22

typedef struct ExceptionStruct {
    int remote;                                    /* 1 when the server raised it */
    char errorCode[EXCEPTIONSTRUCT_ERRORCODE_LEN]; /* empty: no error */
    char message[EXCEPTIONSTRUCT_MESSAGE_LEN];
} ExceptionStruct;

/* One message. Any pointer may be NULL. */
typedef struct MsgUnit {
    char *key;
    size_t contentLength;
    char *content; /* arbitrary bytes */
    char *qos;
    char *returnQos; /* heap text that an update function leaves for the reply */
} MsgUnit;

typedef struct MsgUnitArr {
    int oneway;                                    /* boolean; an int for foreign callers */
    char secretSessionId[MAX_SECRETSESSIONID_LEN]; /* of the message that delivered the array */
    size_t len;
    MsgUnit *msgUnitArr;
} MsgUnitArr;

typedef struct QosArr {
    size_t len;
    char **texts;
} QosArr;

typedef struct BlobHolder {
    size_t dataLen;
    char *data;
} BlobHolder;

/* Receives the messages of one update. userData is the QuarvelAccessUnparsed handle; the array
 * stays the library's.
 *   true:                    each unit's returnQos ("<qos/>" without one) goes to the server
 *   false, errorCode set:    the exception goes to the server
 *   false, errorCode empty:  no reply
 * A oneway update is never answered. */
typedef bool (*UpdateFp)(MsgUnitArr *msgUnitArr, void *userData, ExceptionStruct *exception);

enum {
    QUARVEL_LOG_NOLOG,
    QUARVEL_LOG_ERROR,
    QUARVEL_LOG_WARN,
    QUARVEL_LOG_INFO,
    QUARVEL_LOG_CALL,
    QUARVEL_LOG_TIME,
    QUARVEL_LOG_TRACE,
    QUARVEL_LOG_DUMP,
    QUARVEL_LOG_PLAIN
};

/* Called on any thread of the library. It must itself drop lines whose level is above
 * currentLevel, and must not call back into the handle that logs. */
typedef void (*LogFp)(void *logData, int currentLevel, int level, const char *location,
                      const char *format, ...) QUARVEL_PRINTF(5, 6);

#ifdef __cplusplus
}
#endif

#endif
