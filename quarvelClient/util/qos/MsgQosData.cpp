#include "quarvelClient/util/qos/MsgQosData.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/parser/XmlText.h"

#include <algorithm>

namespace org::quarvel::util::qos {

MsgQosData::MsgQosData(Global &global, const std::string &serialData)
    : QosData(global, serialData),
      maxLifeTime_(global.getProperty().getLongProperty("message.maxLifeTime", -1, true))
{
    Property &property = global.getProperty();
    subscribable_.setValue(property, "isSubscribable");
    forceUpdate_.setValue(property, "forceUpdate");
    forceDestroy_.setValue(property, "forceDestroy");
}

void MsgQosData::setVolatile(bool isVolatile)
{
    if (!isVolatile)
        return;
    setLifeTime(0);
    setForceDestroy(false);
    remainingLifeStatic_ = 0;
    volatileRequested_ = true;
}

void MsgQosData::setLifeTime(long millis)
{
    volatileRequested_ = volatileRequested_ && millis == 0;
    lifeTime_ = millis;
}

bool MsgQosData::hasLimitedLife() const
{
    return lifeTime_ > 0 && lifeTime_ < 2147483647;
}

long MsgQosData::getRemainingLife() const
{
    if (!hasLimitedLife() || getRcvTimestamp() == 0)
        return -1;
    // A time stamp before 1970 is long past, and could make the difference overflow.
    const std::int64_t received = std::max<std::int64_t>(getRcvTimestamp(), 0);
    const std::int64_t now = TimestampFactory::getInstance().getTimestamp();
    return std::max<long>(lifeTime_ + (received - now) / Constants::MILLION, 0);
}

bool MsgQosData::isExpired() const
{
    if (!hasLimitedLife())
        return false;
    isExpired_ = isExpired_ || getRemainingLife() < 1;
    return isExpired_;
}

TopicProperty &MsgQosData::topicProperty() const
{
    return topicProperty_ ? *topicProperty_ : topicProperty_.emplace(*global_);
}

std::string MsgQosData::expirationToXml() const
{
    std::string out = "<expiration" + xml::numberAttribute("lifeTime", lifeTime_);
    long remainingLife = getRemainingLife();
    if (remainingLife <= 0)
        remainingLife = remainingLifeStatic_;
    if (remainingLife > 0)
        out += xml::numberAttribute("remainingLife", remainingLife);
    return out + "/>";
}

std::string MsgQosData::toXml(const std::string &extraOffset) const
{
    return toXml(false, extraOffset);
}

std::string MsgQosData::toXml(bool clearText, const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    const std::string indent = extraOffset + Constants::INDENT;
    const std::string inner = Constants::OFFSET + indent;
    const auto flagIfSet = [&](const char *name, const Prop<bool> &flag) {
        return flag.isModified() ? inner + xml::boolElement(name, flag.getValue()) : "";
    };

    std::string out = offset + "<qos>";
    if (!getState().empty() || !getStateInfo().empty())
        out += inner + stateToXml();
    out += flagIfSet("subscribable", subscribable_);
    for (const auto &destination : destinations_)
        out += destination.toXml(indent);
    out += inner + xml::element("sender", getSender()->getAbsoluteName());
    if (getPriority() != NORM_PRIORITY)
        out += inner + xml::element("priority", std::to_string(getPriority()));
    if (!subscriptionId_.empty())
        out += inner + "<subscribe" + xml::attribute("id", subscriptionId_) + "/>";
    if (lifeTime_ > 0 || volatileRequested_)
        out += inner + expirationToXml();
    if (getRcvTimestamp() != 0)
        out += TimestampFactory::toXml(getRcvTimestamp(), indent, false);
    if (queueSize_ > 0)
        out += inner + "<queue" + xml::numberAttribute("index", queueIndex_) +
               xml::numberAttribute("size", queueSize_) + "/>";
    if (redeliver_ > 0)
        out += inner + xml::element("redeliver", std::to_string(redeliver_));
    if (isPersistent())
        out += inner + "<persistent/>";
    out += flagIfSet("forceUpdate", forceUpdate_);
    out += flagIfSet("forceDestroy", forceDestroy_);
    if (topicProperty_)
        out += topicProperty_->toXml(indent);
    out += inner + "<route>";
    for (const auto &hop : getRouteNodes())
        out += hop.toXml(indent);
    out += inner + "</route>";
    return out + dumpClientProperties(indent, clearText) + offset + "</qos>";
}

} // namespace org::quarvel::util::qos
