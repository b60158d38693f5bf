#include "quarvelClient/util/parser/PlainXmlReader.h"

#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/parser/XmlHandlerBase.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace org::quarvel::util::parser {

namespace {

/// Capacities of a scan; a text that needs more is left to the library.
constexpr std::size_t MAX_ATTRIBUTES = 32; // in one element, which keeps the duplicate check short
constexpr std::size_t MAX_OPEN = 256;      // elements open at once

/// A piece of the text. Trivial, so that the scanner's arrays need no clearing.
struct Span {
    const char *data;
    std::size_t size;

    std::string_view view() const { return {data, size}; }
};

struct Attribute {
    Span name;
    Span value;
};

enum : unsigned char { PLAIN = 1, BLANK = 2, NAME_START = 4, NAME = 8 };

/// The classes of each byte.
constexpr std::array<unsigned char, 256> classes = [] {
    std::array<unsigned char, 256> table{};
    for (int c = ' '; c <= '~'; ++c)
        table[c] = PLAIN;
    table['&'] = 0;
    for (const char c : {' ', '\t', '\n'})
        table[static_cast<unsigned char>(c)] = PLAIN | BLANK;
    for (int c = 0; c < 26; ++c) {
        table['a' + c] |= NAME_START | NAME;
        table['A' + c] |= NAME_START | NAME;
    }
    table['_'] |= NAME_START | NAME;
    for (const char c : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', ':', '-'})
        table[static_cast<unsigned char>(c)] |= NAME;
    return table;
}();

bool is(char c, unsigned char kind)
{
    return (classes[static_cast<unsigned char>(c)] & kind) != 0;
}

/// Names starting with "xml" are reserved, and "xmlns" attributes mean something of their own.
bool isReserved(std::string_view name)
{
    const auto lower = [&](std::size_t i) { return static_cast<char>(name[i] | 0x20); };
    return name.size() >= 3 && lower(0) == 'x' && lower(1) == 'm' && lower(2) == 'l';
}

/// Printable ASCII, blank, tab and line feed, without "&" and "]]>".
bool hasPlainCharacters(std::string_view text)
{
    bool bracket = false;
    for (const char c : text) {
        if (!is(c, PLAIN))
            return false;
        bracket = bracket || c == ']';
    }
    return !bracket || text.find("]]>") == std::string_view::npos;
}

/// Reports nothing: for checking a text before any event leaves.
struct Silence {
    void start(Span, const Attribute *, std::size_t) {}
    void end(Span) {}
    void text(Span) {}
};

/// Reports as Sax2Parser does, which converts and trims names and attribute values.
struct Delivery {
    void start(Span name, const Attribute *attributes, std::size_t count)
    {
        AttributeMap map;
        for (std::size_t i = 0; i < count; ++i) {
            std::string value(attributes[i].value.view());
            StringTrim::trim(value);
            map.emplace(attributes[i].name.view(), std::move(value));
        }
        handler.startElement(std::string(name.view()), map);
    }
    void end(Span name) { handler.endElement(std::string(name.view())); }
    void text(Span run) { handler.characters(std::string(run.view())); }

    XmlHandlerBase &handler;
};

/// Walks a text from its root on; stops with false at the first thing outside the subset. The
/// sink sees each event as soon as its markup has been read.
template <class Sink>
class Scanner {
public:
    Scanner(std::string_view text, int maxDepth, Sink &sink)
        : text_(text),
          maxDepth_(std::min(static_cast<std::size_t>(std::max(maxDepth, 0)), MAX_OPEN)),
          sink_(sink)
    {
    }

    bool run()
    {
        skipBlanks();
        if (!root())
            return false;
        skipBlanks();
        return at_ == text_.size();
    }

private:
    bool root()
    {
        if (!startsWith('<'))
            return false;
        for (;;) {
            if (startsWith('<')) {
                ++at_;
                if (startsWith('/')) {
                    ++at_;
                    if (!endTag())
                        return false;
                } else if (!startTag()) {
                    return false;
                }
                if (depth_ == 0)
                    return true;
            } else {
                const std::size_t end = text_.find('<', at_);
                if (end == std::string_view::npos)
                    return false;
                sink_.text(span(at_, end));
                at_ = end;
            }
        }
    }

    /// After "<".
    bool startTag()
    {
        Span element;
        if (!name(element) || depth_ == maxDepth_)
            return false;
        std::size_t count = 0;
        for (;;) {
            const bool separated = skipBlanks();
            if (startsWith('>')) {
                ++at_;
                sink_.start(element, attributes_.data(), count);
                open_[depth_++] = element;
                return true;
            }
            if (startsWith('/')) {
                ++at_;
                if (!startsWith('>'))
                    return false;
                ++at_;
                sink_.start(element, attributes_.data(), count);
                sink_.end(element);
                return true;
            }
            if (!separated || count == MAX_ATTRIBUTES || !attribute(attributes_[count]))
                return false;
            for (std::size_t i = 0; i < count; ++i) {
                if (attributes_[i].name.view() == attributes_[count].name.view())
                    return false;
            }
            ++count;
        }
    }

    bool attribute(Attribute &attribute)
    {
        if (!name(attribute.name))
            return false;
        skipBlanks();
        if (!startsWith('='))
            return false;
        ++at_;
        skipBlanks();
        if (!startsWith('\'') && !startsWith('"'))
            return false;
        const char quote = text_[at_++];
        const std::size_t start = at_;
        // The library turns tab and line feed into blanks here.
        while (at_ < text_.size() && text_[at_] != quote) {
            const char c = text_[at_++];
            if (c == '<' || c == '\t' || c == '\n')
                return false;
        }
        if (at_ == text_.size())
            return false;
        attribute.value = span(start, at_++);
        return true;
    }

    /// After "</".
    bool endTag()
    {
        Span element;
        if (!name(element) || depth_ == 0 || element.view() != open_[depth_ - 1].view())
            return false;
        skipBlanks();
        if (!startsWith('>'))
            return false;
        ++at_;
        --depth_;
        sink_.end(element);
        return true;
    }

    /// False when no plain name starts here.
    bool name(Span &found)
    {
        if (at_ == text_.size() || !is(text_[at_], NAME_START))
            return false;
        const std::size_t start = at_;
        while (at_ < text_.size() && is(text_[at_], NAME))
            ++at_;
        found = span(start, at_);
        return !isReserved(found.view());
    }

    bool skipBlanks()
    {
        const std::size_t start = at_;
        while (at_ < text_.size() && is(text_[at_], BLANK))
            ++at_;
        return at_ > start;
    }

    bool startsWith(char c) const { return at_ < text_.size() && text_[at_] == c; }

    Span span(std::size_t start, std::size_t end) const
    {
        return {text_.data() + start, end - start};
    }

    std::string_view text_;
    std::size_t maxDepth_;
    Sink &sink_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    std::array<Span, MAX_OPEN> open_;                  // the names of the open elements
    std::array<Attribute, MAX_ATTRIBUTES> attributes_; // of the start tag being read
};

} // namespace

bool PlainXmlReader::accepts(std::string_view text, int maxDepth)
{
    Silence silence;
    return hasPlainCharacters(text) && Scanner<Silence>(text, maxDepth, silence).run();
}

void PlainXmlReader::readElements(std::string_view text, int maxDepth, XmlHandlerBase &handler)
{
    Delivery delivery{handler};
    Scanner<Delivery>(text, maxDepth, delivery).run();
}

} // namespace org::quarvel::util::parser
