#include "quarvelClient/util/ErrorCode.h"

#include <utility>

namespace org::quarvel::util {

ErrorCode::ErrorCode(std::string id, std::string text)
    : errorCode(std::move(id)), description(std::move(text))
{
}

const ErrorCode LEGACY("legacy",
                       "This error code marks all old style org::quarvel::util::QuarvelExceptions "
                       "until they are ported to the new behaviour.");
const ErrorCode INTERNAL_UNKNOWN("internal.unknown",
                                 "This is an unknown and unexpected error, usually a runtime "
                                 "exception, please post it to the mailing list.");
const ErrorCode INTERNAL_NULLPOINTER(
    "internal.nullpointer",
    "A null pointer is an quarvel internal programming error, please post it to the mailing list.");
const ErrorCode INTERNAL_ILLEGAL_ARGUMENT("internal.illegalArgument",
                                          "An illegal argument is an quarvel internal programming "
                                          "error, please post it to the mailing list.");
const ErrorCode INTERNAL_NOT_IMPLEMENTED("internal.notImplemented",
                                         "The feature is not implemented yet.");
const ErrorCode INTERNAL_CONNECTION_FAILURE(
    "internal.connectionFailure",
    "An internal error occurred, we were not able to access the server handle.");
const ErrorCode
    INTERNAL_DISCONNECT("internal.disconnect",
                        "An internal error occurred when processing a disconnect() request.");
const ErrorCode
    INTERNAL_SUBSCRIBE("internal.subscribe",
                       "An internal error occurred when processing a subscribe() request.");
const ErrorCode
    INTERNAL_UN_SUBSCRIBE("internal.unSubscribe",
                          "An internal error occurred when processing an unSubscribe() request.");
const ErrorCode INTERNAL_PUBLISH("internal.publish",
                                 "An internal error occurred when processing a publish() request.");
const ErrorCode INTERNAL_ERASE("internal.erase",
                               "An internal error occurred when processing a erase() request.");
const ErrorCode INTERNAL_GET("internal.get",
                             "An internal error occurred when processing a get() request.");
const ErrorCode RESOURCE_OUT_OF_MEMORY("resource.outOfMemory",
                                       "The JVM has no more RAM memory, try increasing it like "
                                       "'java -Xms18M -Xmx256M org.quarvel.Main'");
const ErrorCode RESOURCE_TOO_MANY_THREADS("resource.tooManyThreads",
                                          "The number of threads used is exceeded, try increasing "
                                          "the number of threads in the properties");
const ErrorCode RESOURCE_CALLBACK_SERVER_CREATION("resource.callbackServer.creation",
                                                  "The callback server can't be created");
const ErrorCode RESOURCE_OVERFLOW_QUEUE_BYTES("resource.overflow.queue.bytes",
                                              "The maximum size in bytes of a queue is exhausted");
const ErrorCode
    RESOURCE_OVERFLOW_QUEUE_ENTRIES("resource.overflow.queue.entries",
                                    "The maximum number of entries of a queue is exhausted");
const ErrorCode RESOURCE_DB_UNAVAILABLE("resource.db.unavailable",
                                        "There is no connection to a backend database using JDBC");
const ErrorCode RESOURCE_CONFIGURATION_PLUGIN_FAILED(
    "resource.configuration.pluginFailed",
    "A plugin required couldn't be loaded, please check your configuration.");
const ErrorCode RESOURCE_CONFIGURATION_ADDRESS(
    "resource.configuration.address",
    "A remote address you passed is invalid, please check your configuration.");
const ErrorCode RESOURCE_FILE_IO("resource.fileIO", "A file access failed.");
const ErrorCode RESOURCE_FILE_IO_FILE_LOST("resource.fileIO.fileLost",
                                           "A file disappeared, access failed.");
const ErrorCode RESOURCE_CLUSTER_NOT_AVAILABLE("resource.cluster.notAvailable",
                                               "A remote cluster node is not reachable.");
const ErrorCode COMMUNICATION_NO_CONNECTION("communication.noConnection",
                                            "A method invocation on a remote connection failed.");
const ErrorCode COMMUNICATION_TIMEOUT("communication.timeout",
                                      "The socket call blocked until a timeout occurred.");
const ErrorCode COMMUNICATION_RESPONSE_TIMEOUT(
    "communication.responseTimeout",
    "A method call blocked when waiting on the ACK/NAK return message.");
const ErrorCode COMMUNICATION_NO_CONNECTION_POLLING(
    "communication.noConnection.polling",
    "The remote connection is not established and we are currently polling for it.");
const ErrorCode COMMUNICATION_NO_CONNECTION_DEAD(
    "communication.noConnection.dead",
    "The remote connection is not established and we have given up to poll for it.");
const ErrorCode USER_WRONG_API_USAGE("user.wrongApiUsage", "Please check your code.");
const ErrorCode USER_CONFIGURATION("user.configuration",
                                   "Login to quarvel failed due to configuration problems.");
const ErrorCode USER_SECURITY_AUTHENTICATION_ACCESS_DENIED(
    "user.security.authentication.accessDenied",
    "Login to quarvel failed due to missing privileges.");
const ErrorCode USER_SECURITY_AUTHENTICATION_ILLEGAL_ARGUMENT(
    "user.security.authentication.illegalArgument",
    "Login to quarvel failed due to illegal arguments.");
const ErrorCode USER_SECURITY_AUTHORIZATION_NOT_AUTHORIZED(
    "user.security.authorization.notAuthorized",
    "Login to quarvel failed due to missing privileges.");
const ErrorCode USER_UPDATE_ERROR("user.update.error",
                                  "Exception thrown by client on callback update invocation.");
const ErrorCode
    USER_UPDATE_INTERNAL_ERROR("user.update.internalError",
                               "Unexpected exception thrown by client code on programming error.");
const ErrorCode USER_UPDATE_ILLEGAL_ARGUMENT("user.update.illegalArgument",
                                             "The update method was invoked without useful data.");
const ErrorCode USER_ILLEGAL_ARGUMENT("user.illegalArgument",
                                      "You have invoked a server method with illegal arguments.");
const ErrorCode
    USER_UPDATE_HOLDBACK("user.update.holdback",
                         "You can throw this on client side in your update() method: Like this the "
                         "server queues the message and sets the dispatcActive to false. You need "
                         "to manually activate the dispatcher again.");
const ErrorCode USER_UPDATE_SECURITY_AUTHENTICATION_ACCESS_DENIED(
    "user.update.security.authentication.accessDenied",
    "The update method was invoked with an invalid callback session ID.");
const ErrorCode USER_OID_UNKNOWN("user.oid.unknown",
                                 "You passed a message oid which is not known.");
const ErrorCode USER_JDBC_INVALID("user.jdbc.invalid",
                                  "You have invoked get() with an illegal JDBC query.");
const ErrorCode USER_PUBLISH("user.publish",
                             "Your published message could not be handled, check your QoS");
const ErrorCode USER_CONNECT("user.connect",
                             "Your connection request could not be handled, check your QoS");
const ErrorCode USER_PTP_UNKNOWN_SESSION("user.ptp.unknownSession",
                                         "You have send a point to point message to a specific "
                                         "user session but the receiver is not known.");
const ErrorCode
    USER_PTP_UNKNOWN_DESTINATION("user.ptp.unknownDestination",
                                 "You have send a point to point message but the receiver is not "
                                 "known and <destination forceQueuing='true'> is not set.");
const ErrorCode USER_QUERY_TYPE_INVALID("user.query.type.invalid",
                                        "You have invoked get(), subscribe(), unSubscribe() or "
                                        "erase() with an illegal query type, try EXACT or XPATH.");
const ErrorCode
    USER_NOT_CONNECTED("user.notConnected",
                       "Your operation is not possible, please login with connect() first");

} // namespace org::quarvel::util
