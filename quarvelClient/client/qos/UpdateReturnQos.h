#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/StatusQosData.h"

namespace org::quarvel::client::qos {

/// The answer of the application's update callback.
class QUARVEL_CXX_API UpdateReturnQos {
public:
    UpdateReturnQos(util::Global &, const util::qos::StatusQosData &data) : data_(data) {}

    void setState(const std::string &state) { data_.setState(state); }
    /// Sent only with a state other than "OK".
    void setStateInfo(const std::string &stateInfo) { data_.setStateInfo(stateInfo); }

    std::string toXml(const std::string &extraOffset = "") const
    {
        return data_.toXml(extraOffset);
    }

private:
    util::qos::StatusQosData data_;
};

} // namespace org::quarvel::client::qos
