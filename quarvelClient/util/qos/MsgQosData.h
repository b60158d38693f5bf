#pragma once

#include "quarvelClient/util/Destination.h"
#include "quarvelClient/util/Prop.h"
#include "quarvelClient/util/clampToInt.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/QosData.h"
#include "quarvelClient/util/qos/TopicProperty.h"

namespace org::quarvel::util::qos {

inline constexpr bool DEFAULT_isSubscribable = true;
inline constexpr bool DEFAULT_forceUpdate = true;
inline constexpr bool DEFAULT_forceDestroy = false;

/// The QoS of a published, updated or fetched message. Life times are in milliseconds.
class QUARVEL_CXX_API MsgQosData : public QosData {
public:
    explicit MsgQosData(Global &global, const std::string &serialData = "");

    // These three are written only when a setter or the property of their name gave them a value.
    bool isSubscribable() const { return subscribable_.getValue(); }
    void setSubscribable(bool subscribable) { subscribable_.setValue(subscribable, PROP_SET); }
    bool isForceUpdate() const { return forceUpdate_.getValue(); }
    void setForceUpdate(bool force) { forceUpdate_.setValue(force, PROP_SET); }
    bool isForceDestroy() const { return forceDestroy_.getValue(); }
    void setForceDestroy(bool force) { forceDestroy_.setValue(force, PROP_SET); }

    /// A volatile message is delivered to the current subscribers and not kept. False does nothing.
    void setVolatile(bool isVolatile);
    bool isVolatile() const { return lifeTime_ == 0 && !isForceDestroy(); }

    /// Only a positive life time is written; -1 is unlimited.
    void setLifeTime(long millis);
    long getLifeTime() const { return lifeTime_; }
    /// The property "message.maxLifeTime".
    long getMaxLifeTime() const { return maxLifeTime_; }
    /// The remaining life as it was when the message was received.
    void setRemainingLifeStatic(long millis) { remainingLifeStatic_ = millis; }
    long getRemainingLifeStatic() const { return remainingLifeStatic_; }
    /// Counted from the receive time stamp; -1 without one or without a limited life time.
    long getRemainingLife() const;
    /// True when the life time is limited and none of it remains, or the remainder is unknown.
    bool isExpired() const;

    std::string getSubscriptionId() const { return subscriptionId_; }
    void setSubscriptionId(const std::string &id) { subscriptionId_ = id; }
    int getRedeliver() const { return redeliver_; }
    void setRedeliver(int count) { redeliver_ = count; }
    void incrRedeliver() { redeliver_ = clampToInt(redeliver_ + 1L); }
    long getQueueIndex() const { return queueIndex_; }
    void setQueueIndex(long index) { queueIndex_ = index; }
    long getQueueSize() const { return queueSize_; }
    void setQueueSize(long size) { queueSize_ = size; }

    std::vector<Destination> getDestinations() const { return destinations_; }
    void addDestination(const Destination &destination) { destinations_.push_back(destination); }
    bool isPtp() const { return !destinations_.empty(); }

    bool hasTopicProperty() const { return topicProperty_.has_value(); }
    /// First adds the configured settings when there are none, which are then written.
    TopicProperty getTopicProperty() const { return topicProperty(); }
    void setTopicProperty(const TopicProperty &topic) { topicProperty_ = topic; }
    bool isReadonly() const { return topicProperty_ && topicProperty_->isReadonly(); }
    void setReadonly(bool readonly) { topicProperty().setReadonly(readonly); }

    std::string toXml(const std::string &extraOffset = "") const override;
    /// Keeps a literal indentation from being taken for the flag of the next form.
    std::string toXml(const char *extraOffset) const { return toXml(false, extraOffset); }
    /// With clearText the client properties are shown decoded: for people, not for a parser.
    virtual std::string toXml(bool clearText, const std::string &extraOffset = "") const;
    MsgQosData *getClone() const override { return new MsgQosData(*this); }

private:
    friend class MsgQosFactory; // builds the topic settings in place

    bool hasLimitedLife() const;
    TopicProperty &topicProperty() const;
    void expirationToXml(std::string &out) const;

    mutable bool isExpired_ = false;
    mutable std::optional<TopicProperty> topicProperty_;
    long maxLifeTime_;
    std::string subscriptionId_;
    Prop<bool> subscribable_{DEFAULT_isSubscribable};
    int redeliver_ = 0;
    long queueIndex_ = -1;
    long queueSize_ = -1;
    Prop<bool> forceUpdate_{DEFAULT_forceUpdate};
    Prop<bool> forceDestroy_{DEFAULT_forceDestroy};
    long lifeTime_ = -1;
    bool volatileRequested_ = false; // the life time of 0 comes from setVolatile()
    long remainingLifeStatic_ = -1;
    std::vector<Destination> destinations_;
};

} // namespace org::quarvel::util::qos
