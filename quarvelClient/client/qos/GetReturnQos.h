#pragma once

#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/MsgQosData.h"

namespace org::quarvel::client::qos {

/// The QoS of a message returned by get.
class QUARVEL_CXX_API GetReturnQos {
public:
    GetReturnQos(util::Global &, const util::qos::MsgQosData &data) : data_(data) {}

    util::qos::MsgQosData &getData() { return data_; }
    const util::qos::MsgQosData &getData() const { return data_; }

    std::string getState() const { return data_.getState(); }
    bool isOk() const { return data_.isOk(); }
    bool isErased() const { return data_.isErased(); }
    bool isTimeout() const { return data_.isTimeout(); }
    bool isVolatile() const { return data_.isVolatile(); }
    bool isPersistent() const { return data_.isPersistent(); }
    bool isReadonly() const { return data_.isReadonly(); }
    util::SessionNameRef getSender() const { return data_.getSender(); }
    util::Priority getPriority() const { return data_.getPriority(); }
    /// In milliseconds, as it was when the server sent the message.
    long getRemainingLifeStatic() const { return data_.getRemainingLifeStatic(); }
    std::vector<util::cluster::RouteInfo> getRouteNodes() const { return data_.getRouteNodes(); }

    /// When the server received the message, in nanoseconds since 1970.
    std::int64_t getRcvTimestamp() const { return data_.getRcvTimestamp(); }
    /// The same as a timestamp element.
    std::string getRcvTime() const
    {
        return util::TimestampFactory::toXml(getRcvTimestamp(), "", false);
    }

    bool hasClientProperty(const std::string &name) const { return data_.hasClientProperty(name); }
    const util::qos::ClientPropertyMap &getClientProperties() const
    {
        return data_.getClientProperties();
    }
    /// The value as a T, or as a string for a literal default. Throws bad_lexical_cast when the
    /// property is there but is not a T.
    template <class T>
    auto getClientPropertyValue(const std::string &name, const T &defaultValue) const
    {
        return data_.getClientPropertyValue(name, defaultValue);
    }

    std::string toXml(const std::string &extraOffset = "") const
    {
        return data_.toXml(extraOffset);
    }

protected:
    util::qos::MsgQosData data_;
};

} // namespace org::quarvel::client::qos
