#pragma once

#include "quarvelClient/client/qos/UnSubscribeQos.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::client::qos {

/// The QoS of get.
class QUARVEL_CXX_API GetQos : public UnSubscribeQos {
public:
    using UnSubscribeQos::UnSubscribeQos;

    /// With false, messages come with key and QoS but without their content.
    void setWantContent(bool want) { data_.setWantContent(want); }
    /// The filter added last comes first.
    void addAccessFilter(const util::qos::AccessFilterQos &filter)
    {
        data_.addAccessFilter(filter);
    }
    void setHistoryQos(const util::qos::HistoryQos &history) { data_.setHistoryQos(history); }
};

} // namespace org::quarvel::client::qos
