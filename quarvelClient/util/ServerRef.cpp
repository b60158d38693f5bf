#include "quarvelClient/util/ServerRef.h"

#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util {

std::string ServerRef::toXml(const std::string &extraOffset) const
{
    const std::string offset = "\n   " + extraOffset;
    return offset + "<serverRef" + xml::attribute("type", type_) + ">" + offset + "   " +
           xml::textValue(address_) + offset + "</serverRef>";
}

} // namespace org::quarvel::util
