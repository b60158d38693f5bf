#include "quarvelClient/util/XmlEscape.h"

#include "quarvelClient/util/StringTrim.h"

namespace org::quarvel::util {

std::string XmlEscape::text(const std::string &value)
{
    std::string escaped = StringTrim::replaceAll(value, "&", "&amp;");
    escaped = StringTrim::replaceAll(escaped, "<", "&lt;");
    return StringTrim::replaceAll(escaped, ">", "&gt;");
}

std::string XmlEscape::attribute(const std::string &value, char quote)
{
    return StringTrim::replaceAll(text(value), {quote}, quote == '"' ? "&quot;" : "&apos;");
}

std::string XmlEscape::cdata(const std::string &value)
{
    return "<![CDATA[" + StringTrim::replaceAll(value, "]]>", "]]]]><![CDATA[>") + "]]>";
}

} // namespace org::quarvel::util
