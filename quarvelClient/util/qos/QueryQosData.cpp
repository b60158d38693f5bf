#include "quarvelClient/util/qos/QueryQosData.h"

#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::qos {

void QueryQosData::addAccessFilter(const AccessFilterQos &filter)
{
    filters_.insert(filters_.begin(), filter);
}

std::string QueryQosData::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    const std::string indent = extraOffset + Constants::INDENT;

    std::string out = offset + "<qos>";
    const auto addIf = [&](bool condition, const std::string &element) {
        if (condition)
            out += Constants::OFFSET + indent + element;
    };
    addIf(!subscriptionId_.empty(), "<subscribe" + xml::attribute("id", subscriptionId_) + "/>");
    addIf(true, "<erase" + xml::boolAttribute("forceDestroy", forceDestroy_) + "/>");
    addIf(!wantMeta_, "<meta>false</meta>");
    addIf(!wantContent_, "<content>false</content>");
    addIf(!multiSubscribe_, "<multiSubscribe>false</multiSubscribe>");
    addIf(!wantLocal_, "<local>false</local>");
    addIf(!wantInitialUpdate_, "<initialUpdate>false</initialUpdate>");
    addIf(wantUpdateOneway_, "<updateOneway/>");
    addIf(!wantNotify_, "<notify>false</notify>");
    addIf(isPersistent(), "<persistent/>");
    for (const auto &filter : filters_)
        out += filter.toXml(indent);
    return out + historyQos_.toXml(indent) + dumpClientProperties(indent) + offset + "</qos>";
}

} // namespace org::quarvel::util::qos
