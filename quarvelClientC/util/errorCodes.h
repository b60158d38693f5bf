/* The error ids that the library writes into ExceptionStruct.errorCode. An exception reply of the
 * server passes on the server's id instead.
 * Each name is its id in capitals, a dot or a capital letter of the id becoming an underscore, so
 * that the two illegal-argument ids, which differ only in case, cannot be mistaken for each other.
 */
#ifndef QUARVEL_ERROR_CODES_H
#define QUARVEL_ERROR_CODES_H

/* Shared with the error-code table of the C++ library. */
#define QUARVEL_ERR_COMMUNICATION_NO_CONNECTION "communication.noConnection"
#define QUARVEL_ERR_COMMUNICATION_RESPONSE_TIMEOUT "communication.responseTimeout"
#define QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY "resource.outOfMemory"
#define QUARVEL_ERR_RESOURCE_TOO_MANY_THREADS "resource.tooManyThreads"
#define QUARVEL_ERR_USER_CONFIGURATION "user.configuration"      /* the server cannot be reached */
#define QUARVEL_ERR_USER_CONNECT "user.connect"                  /* a frame that cannot be read */
#define QUARVEL_ERR_USER_ILLEGAL_ARGUMENT "user.illegalArgument" /* no handle, no such feature */
#define QUARVEL_ERR_USER_NOT_CONNECTED "user.notConnected"
#define QUARVEL_ERR_USER_WRONG_API_USAGE "user.wrongApiUsage" /* a request that could never end */

/* Known only to this library. */
#define QUARVEL_ERR_RESOURCE_EXHAUST "resource.exhaust"
#define QUARVEL_ERR_USER_ILLEGALARGUMENT "user.illegalargument" /* a request's arguments */
#define QUARVEL_ERR_USER_INTERNAL "user.internal"
#define QUARVEL_ERR_USER_RESPONSE "user.response" /* a response that cannot be read */

/* X(name) for every id above, for tables. */
#define QUARVEL_ERROR_CODES(X)                                                                     \
    X(QUARVEL_ERR_COMMUNICATION_NO_CONNECTION)                                                     \
    X(QUARVEL_ERR_COMMUNICATION_RESPONSE_TIMEOUT)                                                  \
    X(QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY)                                                          \
    X(QUARVEL_ERR_RESOURCE_TOO_MANY_THREADS)                                                       \
    X(QUARVEL_ERR_USER_CONFIGURATION)                                                              \
    X(QUARVEL_ERR_USER_CONNECT)                                                                    \
    X(QUARVEL_ERR_USER_ILLEGAL_ARGUMENT)                                                           \
    X(QUARVEL_ERR_USER_NOT_CONNECTED)                                                              \
    X(QUARVEL_ERR_USER_WRONG_API_USAGE)                                                            \
    X(QUARVEL_ERR_RESOURCE_EXHAUST)                                                                \
    X(QUARVEL_ERR_USER_ILLEGALARGUMENT)                                                            \
    X(QUARVEL_ERR_USER_INTERNAL)                                                                   \
    X(QUARVEL_ERR_USER_RESPONSE)

#endif
