#include "quarvelClient/util/qos/TopicProperty.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::qos {

TopicProperty::TopicProperty(Global &global)
    : global_(global), destroyDelay_(global.getProperty().getLongProperty(
                           "topic.destroyDelay", destroyDelay_DEFAULT_DEFAULT, true))
{
}

storage::MsgUnitStoreProperty TopicProperty::getMsgUnitStoreProperty() const
{
    return store_ ? *store_ : store_.emplace(*global_);
}

storage::HistoryQueueProperty TopicProperty::getHistoryQueueProperty() const
{
    return history_ ? *history_ : history_.emplace(*global_);
}

std::string TopicProperty::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    std::string out = offset + "<topic";
    if (readonly_)
        out += xml::boolAttribute("readonly", true);
    out += xml::changedAttribute("destroyDelay", destroyDelay_, destroyDelay_DEFAULT_DEFAULT) + ">";
    if (store_)
        out += store_->toXml(extraOffset + Constants::INDENT);
    if (history_)
        out += history_->toXml(extraOffset + Constants::INDENT);
    out += offset + "</topic>";

    // The length of an element that says nothing, as it stands in an unindented message QoS.
    constexpr std::size_t emptyElementLength = 21;
    return out.size() > emptyElementLength ? out : "";
}

} // namespace org::quarvel::util::qos
