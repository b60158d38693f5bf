#pragma once

#include <string>

namespace org::quarvel::util {

/// A dotted error identifier, whose first word is the class of the failure, and its description.
struct ErrorCode {
    ErrorCode(std::string id, std::string text);

    std::string errorCode;
    std::string description;
};

extern const ErrorCode LEGACY;
extern const ErrorCode INTERNAL_UNKNOWN;
extern const ErrorCode INTERNAL_NULLPOINTER;
extern const ErrorCode INTERNAL_ILLEGAL_ARGUMENT;
extern const ErrorCode INTERNAL_NOT_IMPLEMENTED;
extern const ErrorCode INTERNAL_CONNECTION_FAILURE;
extern const ErrorCode INTERNAL_DISCONNECT;
extern const ErrorCode INTERNAL_SUBSCRIBE;
extern const ErrorCode INTERNAL_UN_SUBSCRIBE;
extern const ErrorCode INTERNAL_PUBLISH;
extern const ErrorCode INTERNAL_ERASE;
extern const ErrorCode INTERNAL_GET;
extern const ErrorCode RESOURCE_OUT_OF_MEMORY;
extern const ErrorCode RESOURCE_TOO_MANY_THREADS;
extern const ErrorCode RESOURCE_CALLBACK_SERVER_CREATION;
extern const ErrorCode RESOURCE_OVERFLOW_QUEUE_BYTES;
extern const ErrorCode RESOURCE_OVERFLOW_QUEUE_ENTRIES;
extern const ErrorCode RESOURCE_DB_UNAVAILABLE;
extern const ErrorCode RESOURCE_CONFIGURATION_PLUGIN_FAILED;
extern const ErrorCode RESOURCE_CONFIGURATION_ADDRESS;
extern const ErrorCode RESOURCE_FILE_IO;
extern const ErrorCode RESOURCE_FILE_IO_FILE_LOST;
extern const ErrorCode RESOURCE_CLUSTER_NOT_AVAILABLE;
extern const ErrorCode COMMUNICATION_NO_CONNECTION;
extern const ErrorCode COMMUNICATION_TIMEOUT;
extern const ErrorCode COMMUNICATION_RESPONSE_TIMEOUT;
extern const ErrorCode COMMUNICATION_NO_CONNECTION_POLLING;
extern const ErrorCode COMMUNICATION_NO_CONNECTION_DEAD;
extern const ErrorCode USER_WRONG_API_USAGE;
extern const ErrorCode USER_CONFIGURATION;
extern const ErrorCode USER_SECURITY_AUTHENTICATION_ACCESS_DENIED;
extern const ErrorCode USER_SECURITY_AUTHENTICATION_ILLEGAL_ARGUMENT;
extern const ErrorCode USER_SECURITY_AUTHORIZATION_NOT_AUTHORIZED;
extern const ErrorCode USER_UPDATE_ERROR;
extern const ErrorCode USER_UPDATE_INTERNAL_ERROR;
extern const ErrorCode USER_UPDATE_ILLEGAL_ARGUMENT;
extern const ErrorCode USER_ILLEGAL_ARGUMENT;
extern const ErrorCode USER_UPDATE_HOLDBACK;
extern const ErrorCode USER_UPDATE_SECURITY_AUTHENTICATION_ACCESS_DENIED;
extern const ErrorCode USER_OID_UNKNOWN;
extern const ErrorCode USER_JDBC_INVALID;
extern const ErrorCode USER_PUBLISH;
extern const ErrorCode USER_CONNECT;
extern const ErrorCode USER_PTP_UNKNOWN_SESSION;
extern const ErrorCode USER_PTP_UNKNOWN_DESTINATION;
extern const ErrorCode USER_QUERY_TYPE_INVALID;
extern const ErrorCode USER_NOT_CONNECTED;

} // namespace org::quarvel::util
