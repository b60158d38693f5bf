/*
 * Turns plain strings into XML text, attributes and elements. The append functions do the work on
 * a caller's buffer, and the others start an empty string, call them and return it. All escaping
 * ends in appendWithEntities(), which asks entityFor() about one character at a time. CDATA is
 * handled apart: takeSection() splits complete sections off the front of a view, and both
 * escapeOutsideCdata() and hasOnlyClosedCdata() call it until none is left. Names are written as
 * given, without escaping.
 */
#include "quarvelClient/util/parser/XmlText.h"

#include "quarvelClient/util/StringTrim.h"

#include <algorithm>

namespace org::quarvel::util::xml {

namespace {

constexpr auto npos = std::string_view::npos;

constexpr std::string_view TRIMMED = StringTrim::WHITE_SPACE;

/// Cuts the first complete CDATA section, and the text before it, off the front of rest.
bool takeSection(std::string_view &rest, std::string_view &before, std::string_view &section)
{
    const auto start = rest.find(CDATA_START);
    const auto end = start == npos ? npos : rest.find(CDATA_END, start + CDATA_START.size());
    // On failure none of the three views has been touched, so rest still holds the unfinished part
    // and section keeps its last value; both callers count on that.
    if (end == npos)
        return false;
    before = rest.substr(0, start);
    section = rest.substr(start, end + CDATA_END.size() - start);
    // From "a<![CDATA[x]]>b" the caller gets before "a" and section "<![CDATA[x]]>", and rest is
    // left as "b".
    rest.remove_prefix(end + CDATA_END.size());
    return true;
}

/// The entity that stands for c, or null when c may stand as it is. quote 0: element content.
/// A reader turns a raw CR into LF, and tab and LF in an attribute into blanks: those travel as
/// references.
const char *entityFor(char c, char quote)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    // Escaped although XML mostly allows it raw, because "]]>" may not stand in character data.
    case '>':
        return "&gt;";
    case '\r':
        return "&#13;";
    case '\t':
        return quote == 0 ? nullptr : "&#9;";
    case '\n':
        return quote == 0 ? nullptr : "&#10;";
    default:
        // Only the quote that encloses the value needs a reference: within '...' a double quote
        // stays as it is.
        if (quote == 0 || c != quote)
            return nullptr;
        return quote == '"' ? "&quot;" : "&apos;";
    }
}

void appendWithEntities(std::string &out, std::string_view text, char quote)
{
    // Start of the run not yet copied. For "a<b" the loop appends "a" and "&lt;" and sets plain to
    // 2, and the last append adds "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const char *entity = entityFor(text[i], quote)) {
            out.append(text.substr(plain, i - plain)).append(entity);
            plain = i + 1;
        }
    }
    out.append(text.substr(plain));
}

} // namespace

void appendEscaped(std::string &out, std::string_view text)
{
    appendWithEntities(out, text, 0);
}

void appendValue(std::string &out, std::string_view value)
{
    // The empty check must come first, since front() and back() are undefined on an empty view. An
    // empty value takes the escaping branch and adds nothing.
    if (!value.empty() &&
        (TRIMMED.find(value.front()) != npos || TRIMMED.find(value.back()) != npos))
        out.append(XmlEscape::cdata(std::string(value)));
    else
        appendEscaped(out, value);
}

std::string textValue(const std::string &value)
{
    std::string out;
    appendValue(out, value);
    return out;
}

void appendEscapedAttribute(std::string &out, std::string_view value, char quote)
{
    appendWithEntities(out, value, quote);
}

void appendAttribute(std::string &out, std::string_view name, std::string_view value, char quote)
{
    out.append(1, ' ').append(name).append(1, '=').append(1, quote);
    appendEscapedAttribute(out, value, quote);
    out.append(1, quote);
}

void appendOptionalAttribute(std::string &out, std::string_view name, std::string_view value)
{
    if (!value.empty())
        appendAttribute(out, name, value);
}

void appendElement(std::string &out, std::string_view name, std::string_view text)
{
    out.append(1, '<').append(name).append(1, '>');
    appendValue(out, text);
    out.append("</").append(name).append(1, '>');
}

std::string escapeOutsideCdata(std::string_view text)
{
    std::string out;
    std::string_view before, section;
    while (takeSection(text, before, section)) {
        appendEscaped(out, before);
        out.append(section);
    }
    // What is left has no complete section, so a start marker without its end is escaped like
    // other text.
    appendEscaped(out, text);
    return out;
}

std::string attribute(std::string_view name, const std::string &value, char quote)
{
    std::string out;
    appendAttribute(out, name, value, quote);
    return out;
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
    std::string out;
    appendOptionalAttribute(out, name, value);
    return out;
}

std::string changedAttribute(std::string_view name, const std::string &value,
                             std::string_view defaultValue)
{
    // The plain value is compared, before any escaping.
    return value == defaultValue ? std::string() : attribute(name, value);
}

std::string changedAttribute(std::string_view name, long long value, long long defaultValue)
{
    return value == defaultValue ? std::string() : numberAttribute(name, value);
}

std::string element(std::string_view name, const std::string &text)
{
    std::string out;
    appendElement(out, name, text);
    return out;
}

std::string boolElement(std::string_view name, bool value)
{
    return element(name, value ? "true" : "false");
}

bool hasOnlyClosedCdata(std::string_view text)
{
    std::string_view before, section;
    while (takeSection(text, before, section)) {
        // An end marker in front of a section closes nothing, as in "]]><![CDATA[a]]>".
        if (before.find(CDATA_END) != npos)
            return false;
    }
    // A section that was taken holds at least its two markers, so an empty one means that none was
    // found. In "<![CDATA[a]]>]]>" the leftover "]]>" makes the result false.
    return !section.empty() && text.find(CDATA_START) == npos && text.find(CDATA_END) == npos;
}

bool hasForbiddenCharacter(std::string_view text)
{
    // Taken as unsigned because plain char may be signed: the bytes of a UTF-8 character above
    // ASCII would then be negative and count as control characters.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) {
        return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
}

} // namespace org::quarvel::util::xml
