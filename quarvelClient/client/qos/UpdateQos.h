#pragma once

#include "quarvelClient/client/qos/GetReturnQos.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::client::qos {

/// The QoS of a message delivered to the update callback.
class QUARVEL_CXX_API UpdateQos : public GetReturnQos {
public:
    using GetReturnQos::GetReturnQos;

    bool isSubscribable() const { return data_.isSubscribable(); }
    bool isPtp() const { return data_.isPtp(); }
    bool isForwardError() const { return data_.isForwardError(); }
    std::string getSubscriptionId() const { return data_.getSubscriptionId(); }
    /// How often the server has tried to deliver the message before.
    int getRedeliver() const { return data_.getRedeliver(); }
    long getQueueSize() const { return data_.getQueueSize(); }
    long getQueueIndex() const { return data_.getQueueIndex(); }
};

} // namespace org::quarvel::client::qos
