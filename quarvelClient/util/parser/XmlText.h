#pragma once

#include "quarvelClient/util/XmlEscape.h"

#include <string>
#include <string_view>

/// The pieces from which the key and QoS writers build their XML.
namespace org::quarvel::util::xml {

inline constexpr std::string_view CDATA_START = "<![CDATA[";
inline constexpr std::string_view CDATA_END = "]]>";

/// Like XmlEscape::text(), but complete CDATA sections stay as they are.
std::string escapeOutsideCdata(std::string_view text);

/// Append to out what XmlEscape::text() and XmlEscape::attribute() return.
void appendEscaped(std::string &out, std::string_view text);
void appendEscapedAttribute(std::string &out, std::string_view value, char quote = '\'');

/// Element content that reads back as it is: escaped, or CDATA when the value begins or ends
/// with white space, which a reader trims from plain text.
void appendValue(std::string &out, std::string_view value);
std::string textValue(const std::string &value);

/// Append to out what attribute(), optionalAttribute() and element() return.
void appendAttribute(std::string &out, std::string_view name, std::string_view value,
                     char quote = '\'');
void appendOptionalAttribute(std::string &out, std::string_view name, std::string_view value);
void appendElement(std::string &out, std::string_view name, std::string_view text);

/// A blank, the name and the escaped value in quotes.
std::string attribute(std::string_view name, const std::string &value, char quote = '\'');
std::string numberAttribute(std::string_view name, long long value);
std::string boolAttribute(std::string_view name, bool value);

/// Like attribute(), but empty for an empty value.
std::string optionalAttribute(std::string_view name, const std::string &value);

/// Like attribute(), but empty for the default value.
std::string changedAttribute(std::string_view name, const std::string &value,
                             std::string_view defaultValue);
std::string changedAttribute(std::string_view name, long long value, long long defaultValue);

/// The value between a start and an end tag, as appendValue() writes it.
std::string element(std::string_view name, const std::string &text);
std::string boolElement(std::string_view name, bool value);

/// True when the text has at least one CDATA section and every marker in it belongs to one.
bool hasOnlyClosedCdata(std::string_view text);

/// True when the text holds a control character that XML cannot carry, not even escaped.
bool hasForbiddenCharacter(std::string_view text);

} // namespace org::quarvel::util::xml
