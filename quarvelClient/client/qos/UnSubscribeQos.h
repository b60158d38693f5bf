#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/QueryQosData.h"

namespace org::quarvel::client::qos {

/// The QoS of unSubscribe, and the base of the QoS of the other requests that select topics.
class QUARVEL_CXX_API UnSubscribeQos {
public:
    explicit UnSubscribeQos(util::Global &global) : data_(global) {}
    UnSubscribeQos(util::Global &, const util::qos::QueryQosData &data) : data_(data) {}

    const util::qos::QueryQosData &getData() const { return data_; }
    bool hasClientProperty(const std::string &name) const { return data_.hasClientProperty(name); }
    std::string toXml() const { return data_.toXml(""); }

protected:
    mutable util::qos::QueryQosData data_; // see SubscribeQos::setSubscriptionId()
};

} // namespace org::quarvel::client::qos
