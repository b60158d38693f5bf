#pragma once

#include <string>

namespace org::quarvel::util {

/// Makes any text safe to place in XML. A text that needs no escaping comes out unchanged.
class XmlEscape {
public:
    /// For element content.
    static std::string text(const std::string &value);
    /// For an attribute value that stands between the given quotes.
    static std::string attribute(const std::string &value, char quote = '\'');
    /// A whole CDATA section; several in a row when the value contains the end marker, and a
    /// CR between two of them as a reference.
    static std::string cdata(const std::string &value);
};

} // namespace org::quarvel::util
