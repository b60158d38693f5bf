/*
 * Finds the stretches of an XML text that hold secrets and puts a mask in their place, by plain
 * text search instead of parsing, so it also copes with text that a parser rejects. findSecrets()
 * collects spans from passwd elements, raw or entity-escaped, and from sessionId attributes, and
 * sorts them. maskSecrets() replaces the spans in the same text, while maskQuotedSecrets() uses
 * the spans of a document to decide which quoted pieces of a message to hide. A span is a
 * half-open pair of offsets and fits only the text it was found in.
 */
#include "quarvelClient/util/parser/XmlSecrets.h"

#include <algorithm>
#include <vector>

namespace org::quarvel::util::xml {

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view MASK = "***";
constexpr std::string_view BLANKS = " \t\r\n";

struct Span {
    std::size_t begin;
    std::size_t end;
};

/// The content of an element runs to the last end tag, since a secret may itself contain one.
void findElement(std::string_view text, std::string_view start, std::string_view startClose,
                 std::string_view end, std::vector<Span> &spans)
{
    const auto tag = text.find(start);
    if (tag == npos)
        return;
    auto begin = tag + start.size();
    // When the start tag does not close at once, as in <passwd a="b">, the span begins right after
    // the name, so the rest of the tag is masked too.
    if (text.compare(begin, startClose.size(), startClose) == 0)
        begin += startClose.size();
    const auto endTag = text.rfind(end);
    spans.push_back({begin, endTag == npos || endTag < begin ? text.size() : endTag});
}

/// A quote ends a value only where the tag can go on after it; any other belongs to the secret.
std::size_t findClosingQuote(std::string_view text, std::size_t from, char quote)
{
    for (auto at = text.find(quote, from); at != npos; at = text.find(quote, at + 1)) {
        // At the end of the text the one-character piece is empty and does not match, so the span
        // then takes in the last quote as well.
        if (text.substr(at + 1, 1).find_first_of(" \t\r\n/>") != npos)
            return at;
    }
    return text.size();
}

void findAttributes(std::string_view text, std::string_view name, std::vector<Span> &spans)
{
    std::size_t from = 0;
    while ((from = text.find(name, from)) != npos) {
        // Stepping past the name first keeps the loop moving when no '=' follows and the search
        // goes on.
        from += name.size();
        const auto equals = text.find_first_not_of(BLANKS, from);
        if (equals == npos || text[equals] != '=')
            continue;
        const auto value = text.find_first_not_of(BLANKS, equals + 1);
        if (value == npos)
            return;
        const char quote = text[value];
        if (quote == '\'' || quote == '"')
            spans.push_back({value + 1, findClosingQuote(text, value + 1, quote)});
        else
            spans.push_back({value, std::min(text.find_first_of(" \t\r\n>", value), text.size())});
        // Going on behind the value keeps a name inside it from being taken for another attribute.
        from = spans.back().end;
    }
}

/// Where the secrets lie, ordered by their start. The spans may overlap.
std::vector<Span> findSecrets(std::string_view text)
{
    std::vector<Span> spans;
    findElement(text, "<passwd", ">", "</passwd>", spans);
    findElement(text, "&lt;passwd", "&gt;", "&lt;/passwd", spans);
    findAttributes(text, "sessionId", spans);
    std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin < b.begin; });
    return spans;
}

} // namespace

std::string maskSecrets(std::string_view text)
{
    std::string out;
    std::size_t done = 0;
    for (const Span span : findSecrets(text)) {
        // With spans 5 to 20 and 8 to 12, the second begins before done (20), so it adds no mask,
        // and max() below keeps done at 20.
        if (span.begin >= done)
            out.append(text.substr(done, span.begin - done)).append(MASK);
        done = std::max(done, span.end);
    }
    return out.append(text.substr(done));
}

std::string maskQuotedSecrets(std::string_view message, std::string_view document)
{
    const std::vector<Span> spans = findSecrets(document);
    const auto isSecret = [&](std::string_view piece) {
        // An empty piece would be found in every span, so it is ruled out first.
        return !piece.empty() && std::any_of(spans.begin(), spans.end(), [&](Span span) {
            return document.substr(span.begin, span.end - span.begin).find(piece) != npos;
        });
    };

    std::string out;
    for (;;) {
        const auto open = message.find('\'');
        const auto close = open == npos ? npos : message.find('\'', open + 1);
        // A quote without a partner ends the work, and the rest of the message goes out unchanged.
        if (close == npos)
            return out.append(message);
        const auto quoted = message.substr(open + 1, close - open - 1);
        out.append(message.substr(0, open + 1)).append(isSecret(quoted) ? MASK : quoted) += '\'';
        message.remove_prefix(close + 1);
    }
}

} // namespace org::quarvel::util::xml
