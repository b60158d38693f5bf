#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/StatusQosData.h"

namespace org::quarvel::client::qos {

/// The answer to subscribe and unSubscribe.
class QUARVEL_CXX_API SubscribeReturnQos {
public:
    explicit SubscribeReturnQos(util::Global &global) : data_(global) {}
    SubscribeReturnQos(util::Global &, const util::qos::StatusQosData &data) : data_(data) {}

    util::qos::StatusQosData &getData() { return data_; }
    const util::qos::StatusQosData &getData() const { return data_; }
    std::string getState() const { return data_.getState(); }
    std::string getStateInfo() const { return data_.getStateInfo(); }
    std::string getSubscriptionId() const { return data_.getSubscriptionId(); }
    bool isPersistent() const { return data_.isPersistent(); }

    std::string toXml(const std::string &extraOffset = "") const
    {
        return data_.toXml(extraOffset);
    }

private:
    util::qos::StatusQosData data_;
};

} // namespace org::quarvel::client::qos
