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

void MsgQosData::expirationToXml(std::string &out) const
{
    out.append("<expiration").append(xml::numberAttribute("lifeTime", lifeTime_));
    long remainingLife = getRemainingLife();
    if (remainingLife <= 0)
        remainingLife = remainingLifeStatic_;
    if (remainingLife > 0)
        out.append(xml::numberAttribute("remainingLife", remainingLife));
    out.append("/>");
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
    std::string out;
    out.reserve(256);
    // Starts a line of the content.
    const auto line = [&]() -> std::string & { return out.append(inner); };
    const auto flagIfSet = [&](const char *name, const Prop<bool> &flag) {
        if (flag.isModified())
            xml::appendElement(line(), name, flag.getValue() ? "true" : "false");
    };

    out.append(offset).append("<qos>");
    if (!getState().empty() || !getStateInfo().empty())
        stateToXml(line());
    flagIfSet("subscribable", subscribable_);
    for (const auto &destination : destinations_)
        out.append(destination.toXml(indent));
    xml::appendElement(line(), "sender", getSender()->getAbsoluteName());
    if (getPriority() != NORM_PRIORITY)
        xml::appendElement(line(), "priority", std::to_string(getPriority()));
    if (!subscriptionId_.empty()) {
        xml::appendAttribute(line().append("<subscribe"), "id", subscriptionId_);
        out.append("/>");
    }
    if (lifeTime_ > 0 || volatileRequested_)
        expirationToXml(line());
    if (getRcvTimestamp() != 0)
        out.append(TimestampFactory::toXml(getRcvTimestamp(), indent, false));
    if (queueSize_ > 0)
        line()
            .append("<queue")
            .append(xml::numberAttribute("index", queueIndex_))
            .append(xml::numberAttribute("size", queueSize_))
            .append("/>");
    if (redeliver_ > 0)
        xml::appendElement(line(), "redeliver", std::to_string(redeliver_));
    if (isPersistent())
        line().append("<persistent/>");
    flagIfSet("forceUpdate", forceUpdate_);
    flagIfSet("forceDestroy", forceDestroy_);
    if (topicProperty_)
        out.append(topicProperty_->toXml(indent));
    line().append("<route>");
    for (const auto &hop : getRouteNodes())
        out.append(hop.toXml(indent));
    line().append("</route>");
    out.append(dumpClientProperties(indent, clearText)).append(offset).append("</qos>");
    return out;
}

} // namespace org::quarvel::util::qos
