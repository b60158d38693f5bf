#pragma once

#include "quarvelClient/client/key/UpdateKey.h"
#include "quarvelClient/client/qos/UpdateQos.h"
#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::client {

/// Receives the messages of the server. update runs on a thread of the C library, concurrently
/// with the application's threads and, with multi-threaded delivery, with other updates.
class QUARVEL_CXX_API I_Callback {
public:
    I_Callback() = default;
    I_Callback(const I_Callback &) = default;
    I_Callback &operator=(const I_Callback &) = default;

    /// Returns the QoS sent back to the server for this message, such as Constants::RET_OK.
    /// To refuse the message, throw: a QuarvelException goes back with its error code, anything
    /// else as "user.update.error".
    virtual std::string update(const std::string &sessionId, key::UpdateKey &updateKey,
                               const unsigned char *content, long contentSize,
                               qos::UpdateQos &updateQos) = 0;

    virtual ~I_Callback() = default;
};

} // namespace org::quarvel::client
