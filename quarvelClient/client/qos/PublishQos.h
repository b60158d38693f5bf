#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/MsgQosData.h"

namespace org::quarvel::client::qos {

/// The QoS of a message to publish.
class QUARVEL_CXX_API PublishQos {
public:
    explicit PublishQos(util::Global &global) : data_(global) {}
    PublishQos(util::Global &global, const util::Destination &destination) : data_(global)
    {
        addDestination(destination);
    }
    PublishQos(util::Global &global, bool persistent) : data_(global) { setPersistent(persistent); }

    const util::qos::MsgQosData &getData() const { return data_; }
    util::SessionNameRef getSender() const { return data_.getSender(); }

    util::Priority getPriority() const { return data_.getPriority(); }
    void setPriority(util::Priority priority) { data_.setPriority(priority); }
    void setPersistent(bool persistent) { data_.setPersistent(persistent); }
    /// With false, a message whose content has not changed is not delivered again.
    void setForceUpdate(bool force) { data_.setForceUpdate(force); }
    /// With true, an expired message is removed from the callback queues too.
    void setForceDestroy(bool force) { data_.setForceDestroy(force); }
    /// In milliseconds; -1 is unlimited.
    void setLifeTime(long millis) { data_.setLifeTime(millis); }
    /// A volatile message is delivered to the current subscribers and not kept. False does nothing.
    void setVolatile(bool isVolatile) { data_.setVolatile(isVolatile); }
    bool isVolatile() const { return data_.isVolatile(); }

    /// Makes this a point-to-point message.
    void addDestination(const util::Destination &destination) { data_.addDestination(destination); }
    /// With false, a point-to-point message is hidden from the subscribers of its topic.
    void setSubscribable(bool subscribable) { data_.setSubscribable(subscribable); }

    void setTopicProperty(const util::qos::TopicProperty &topic) { data_.setTopicProperty(topic); }
    void setReadonly(bool readonly) { data_.setReadonly(readonly); }

    void setState(const std::string &state) { data_.setState(state); }
    std::string getState() const { return data_.getState(); }
    void setStateInfo(const std::string &stateInfo) { data_.setStateInfo(stateInfo); }
    std::string getStateInfo() const { return data_.getStateInfo(); }

    /// A name keeps its first value. An empty type is derived from T.
    template <class T>
    void addClientProperty(const std::string &name, const T &value, const std::string &type = "",
                           const std::string &encoding = "", const std::string &charset = "")
    {
        data_.addClientProperty(name, value, type, encoding, charset);
    }
    void setClientProperties(const util::qos::ClientPropertyMap &properties)
    {
        data_.setClientProperties(properties);
    }
    const util::qos::ClientPropertyMap &getClientProperties() const
    {
        return data_.getClientProperties();
    }

    std::string toXml() const { return data_.toXml(); }
    std::string toString() const { return toXml(); }

private:
    util::qos::MsgQosData data_;
};

} // namespace org::quarvel::client::qos
