#pragma once

#include "quarvelClient/client/qos/UnSubscribeQos.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::client::qos {

/// The QoS of erase.
class QUARVEL_CXX_API EraseQos : public UnSubscribeQos {
public:
    using UnSubscribeQos::UnSubscribeQos;

    void setForceDestroy(bool force) { data_.setForceDestroy(force); }
    void setHistoryQos(const util::qos::HistoryQos &history) { data_.setHistoryQos(history); }
};

} // namespace org::quarvel::client::qos
