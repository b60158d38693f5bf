#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/StatusQosData.h"

namespace org::quarvel::client::qos {

/// The answer to publish and erase.
class QUARVEL_CXX_API PublishReturnQos {
public:
    explicit PublishReturnQos(util::Global &global) : data_(global) {}
    PublishReturnQos(util::Global &, const util::qos::StatusQosData &data) : data_(data) {}

    /// "OK", or "QUEUED" when the message waits in the client's queue.
    std::string getState() const { return data_.getState(); }
    void setState(const std::string &state) { data_.setState(state); }
    std::string getStateInfo() const { return data_.getStateInfo(); }
    std::string getKeyOid() const { return data_.getKeyOid(); }
    void setKeyOid(const std::string &oid) { data_.setKeyOid(oid); }
    /// When the server received the message, in nanoseconds since 1970.
    std::int64_t getRcvTimestamp() const { return data_.getRcvTimestamp(); }

    std::string toXml(const std::string &extraOffset = "") const
    {
        return data_.toXml(extraOffset);
    }

private:
    util::qos::StatusQosData data_;
};

} // namespace org::quarvel::client::qos
