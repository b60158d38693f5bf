#include "quarvelClient/util/qos/PendingProperty.h"

#include <utility>

namespace org::quarvel::util::qos {

void PendingProperty::start(const parser::AttributeMap &attrs)
{
    const auto attribute = [&](const char *name) {
        std::string value;
        parser::XmlHandlerBase::getStringAttr(attrs, name, value);
        return value;
    };
    property_.emplace(true, attribute("name"), attribute("type"), attribute("encoding"),
                      attribute("charset"));
}

std::optional<ClientProperty> PendingProperty::finish(const std::string &rawValue)
{
    if (property_)
        property_->setValueRaw(rawValue);
    return std::exchange(property_, std::nullopt);
}

} // namespace org::quarvel::util::qos
