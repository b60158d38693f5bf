#include "quarvelClient/util/ErrorCode.h"

#include <gtest/gtest.h>

#include <fstream>

namespace org::quarvel::util {
namespace {

// Servers and applications match on these texts; error-codes.txt is the published list.
TEST(ErrorCodeTest, ConstantsCarryThePublishedTexts)
{
    const ErrorCode codes[] = {LEGACY,
                               INTERNAL_UNKNOWN,
                               INTERNAL_NULLPOINTER,
                               INTERNAL_ILLEGAL_ARGUMENT,
                               INTERNAL_NOT_IMPLEMENTED,
                               INTERNAL_CONNECTION_FAILURE,
                               INTERNAL_DISCONNECT,
                               INTERNAL_SUBSCRIBE,
                               INTERNAL_UN_SUBSCRIBE,
                               INTERNAL_PUBLISH,
                               INTERNAL_ERASE,
                               INTERNAL_GET,
                               RESOURCE_OUT_OF_MEMORY,
                               RESOURCE_TOO_MANY_THREADS,
                               RESOURCE_CALLBACK_SERVER_CREATION,
                               RESOURCE_OVERFLOW_QUEUE_BYTES,
                               RESOURCE_OVERFLOW_QUEUE_ENTRIES,
                               RESOURCE_DB_UNAVAILABLE,
                               RESOURCE_CONFIGURATION_PLUGIN_FAILED,
                               RESOURCE_CONFIGURATION_ADDRESS,
                               RESOURCE_FILE_IO,
                               RESOURCE_FILE_IO_FILE_LOST,
                               RESOURCE_CLUSTER_NOT_AVAILABLE,
                               COMMUNICATION_NO_CONNECTION,
                               COMMUNICATION_TIMEOUT,
                               COMMUNICATION_RESPONSE_TIMEOUT,
                               COMMUNICATION_NO_CONNECTION_POLLING,
                               COMMUNICATION_NO_CONNECTION_DEAD,
                               USER_WRONG_API_USAGE,
                               USER_CONFIGURATION,
                               USER_SECURITY_AUTHENTICATION_ACCESS_DENIED,
                               USER_SECURITY_AUTHENTICATION_ILLEGAL_ARGUMENT,
                               USER_SECURITY_AUTHORIZATION_NOT_AUTHORIZED,
                               USER_UPDATE_ERROR,
                               USER_UPDATE_INTERNAL_ERROR,
                               USER_UPDATE_ILLEGAL_ARGUMENT,
                               USER_ILLEGAL_ARGUMENT,
                               USER_UPDATE_HOLDBACK,
                               USER_UPDATE_SECURITY_AUTHENTICATION_ACCESS_DENIED,
                               USER_OID_UNKNOWN,
                               USER_JDBC_INVALID,
                               USER_PUBLISH,
                               USER_CONNECT,
                               USER_PTP_UNKNOWN_SESSION,
                               USER_PTP_UNKNOWN_DESTINATION,
                               USER_QUERY_TYPE_INVALID,
                               USER_NOT_CONNECTED};
    std::ifstream published(ERROR_CODES_FILE);
    std::string line;
    for (const ErrorCode &code : codes) {
        ASSERT_TRUE(std::getline(published, line));
        EXPECT_EQ(code.errorCode + ": " + code.description, line);
    }
    EXPECT_FALSE(std::getline(published, line)) << "no constant for " << line;
}

} // namespace
} // namespace org::quarvel::util
