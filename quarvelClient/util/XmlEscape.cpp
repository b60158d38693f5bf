#include "quarvelClient/util/XmlEscape.h"

#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util {

std::string XmlEscape::text(const std::string &value)
{
    std::string escaped;
    xml::appendEscaped(escaped, value);
    return escaped;
}

std::string XmlEscape::attribute(const std::string &value, char quote)
{
    std::string escaped;
    xml::appendEscapedAttribute(escaped, value, quote);
    return escaped;
}

std::string XmlEscape::cdata(const std::string &value)
{
    // A reader turns a CR inside a section into LF, so it goes between two sections.
    const std::string split = StringTrim::replaceAll(value, "]]>", "]]]]><![CDATA[>");
    return "<![CDATA[" + StringTrim::replaceAll(split, "\r", "]]>&#13;<![CDATA[") + "]]>";
}

} // namespace org::quarvel::util
