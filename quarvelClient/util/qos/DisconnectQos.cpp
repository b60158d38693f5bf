#include "quarvelClient/util/qos/DisconnectQos.h"

#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::qos {

void DisconnectQos::addClientProperty(const std::string &name, const std::string &value,
                                      const std::string &type, const std::string &encoding)
{
    clientProperties_.emplace(name, ClientProperty(name, value, type, encoding));
}

std::string DisconnectQos::toXml(const std::string &extraOffset) const
{
    const std::string indent = "  " + extraOffset;
    const std::string offset = Constants::OFFSET + indent;
    std::string out = offset + "<qos>";
    out += offset + "  " + xml::boolElement("deleteSubjectQueue", deleteSubjectQueue_);
    out += offset + "  " + xml::boolElement("clearSessions", clearSessions_);
    for (const auto &entry : clientProperties_) {
        out += entry.second.toXml(indent + "   ");
        // In this QoS an empty value has an end tag too.
        if (entry.second.getValueRaw().empty())
            out.replace(out.rfind("/>"), std::string::npos, "></clientProperty>");
    }
    return out + offset + "</qos>";
}

} // namespace org::quarvel::util::qos
