#pragma once

#include "quarvelClient/client/qos/GetQos.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::client::qos {

/// The QoS of subscribe.
class QUARVEL_CXX_API SubscribeQos : public GetQos {
public:
    using GetQos::GetQos;

    void setWantInitialUpdate(bool want) { data_.setWantInitialUpdate(want); }
    void setWantUpdateOneway(bool want) { data_.setWantUpdateOneway(want); }
    void setMultiSubscribe(bool allowed) { data_.setMultiSubscribe(allowed); }
    void setWantLocal(bool want) { data_.setWantLocal(want); }
    void setWantNotify(bool want) { data_.setWantNotify(want); }
    void setPersistent(bool persistent) { data_.setPersistent(persistent); }
    /// Const, because the connection stamps an id into the QoS of a subscription that it queues.
    void setSubscriptionId(const std::string &id) const { data_.setSubscriptionId(id); }
};

} // namespace org::quarvel::client::qos
