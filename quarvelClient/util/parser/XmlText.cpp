#include "quarvelClient/util/parser/XmlText.h"

#include <algorithm>

namespace org::quarvel::util::xml {

namespace {

constexpr auto npos = std::string_view::npos;

/// Cuts the first complete CDATA section, and the text before it, off the front of rest.
bool takeSection(std::string_view &rest, std::string_view &before, std::string_view &section)
{
    const auto start = rest.find(CDATA_START);
    const auto end = start == npos ? npos : rest.find(CDATA_END, start + CDATA_START.size());
    if (end == npos)
        return false;
    before = rest.substr(0, start);
    section = rest.substr(start, end + CDATA_END.size() - start);
    rest.remove_prefix(end + CDATA_END.size());
    return true;
}

} // namespace

std::string escapeOutsideCdata(std::string_view text)
{
    std::string out;
    std::string_view before, section;
    while (takeSection(text, before, section))
        out.append(XmlEscape::text(std::string(before))).append(section);
    return out + XmlEscape::text(std::string(text));
}

std::string attribute(std::string_view name, const std::string &value, char quote)
{
    return " " + std::string(name) + '=' + quote + XmlEscape::attribute(value, quote) + quote;
}

std::string numberAttribute(std::string_view name, long long value)
{
    return attribute(name, std::to_string(value));
}

std::string boolAttribute(std::string_view name, bool value)
{
    return attribute(name, value ? "true" : "false");
}

std::string optionalAttribute(std::string_view name, const std::string &value)
{
    return changedAttribute(name, value, "");
}

std::string changedAttribute(std::string_view name, const std::string &value,
                             std::string_view defaultValue)
{
    return value == defaultValue ? std::string() : attribute(name, value);
}

std::string changedAttribute(std::string_view name, long long value, long long defaultValue)
{
    return value == defaultValue ? std::string() : numberAttribute(name, value);
}

std::string element(std::string_view name, const std::string &text)
{
    const std::string tag(name);
    return "<" + tag + ">" + XmlEscape::text(text) + "</" + tag + ">";
}

std::string boolElement(std::string_view name, bool value)
{
    return element(name, value ? "true" : "false");
}

bool hasOnlyClosedCdata(std::string_view text)
{
    std::string_view before, section;
    while (takeSection(text, before, section)) {
        if (before.find(CDATA_END) != npos)
            return false;
    }
    return !section.empty() && text.find(CDATA_START) == npos && text.find(CDATA_END) == npos;
}

bool hasForbiddenCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) {
        return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
}

} // namespace org::quarvel::util::xml
