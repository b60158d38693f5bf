#include "quarvelClient/util/qos/StatusQosData.h"

#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::qos {

std::string StatusQosData::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    const std::string inner = offset + Constants::INDENT;

    std::string content;
    if (!isOk())
        stateToXml(content.append(inner));
    if (!subscriptionId_.empty())
        content += inner + "<subscribe" + xml::attribute("id", subscriptionId_) + "/>";
    if (!keyOid_.empty())
        content += inner + "<key" + xml::attribute("oid", keyOid_) + "/>";
    if (isPersistent())
        content += inner + "<persistent/>";

    if (content.empty() && extraOffset.empty())
        return "<qos/>";
    return offset + "<qos>" + content + offset + "</qos>";
}

} // namespace org::quarvel::util::qos
