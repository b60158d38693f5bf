/*
 * Checks the escaping of text and attribute values, and the helpers that build attributes and
 * elements on top of it. Each helper exists as an appending and a returning form, and the two must
 * give the same characters.
 */
#include "quarvelClient/util/XmlEscape.h"
#include "quarvelClient/util/parser/XmlText.h"

#include <gtest/gtest.h>

namespace org::quarvel::util {
namespace {

TEST(XmlEscapeTest, ReplacesWhatWouldEndTheTextOrItsQuotes)
{
    // Just the quote in use is escaped in an attribute. Tabs and newlines become references there
    // because a parser would turn them into spaces, and a carriage return does so in text too, as
    // it would be read as a newline. Input that is already escaped is escaped again.
    const struct {
        const char *value, *text, *inApostrophes, *inQuotes;
    } cases[] = {
        {"", "", "", ""},
        {"plain words", "plain words", "plain words", "plain words"},
        {"a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
        {"&amp;", "&amp;amp;", "&amp;amp;", "&amp;amp;"},
        {"o'neil \"x\"", "o'neil \"x\"", "o&apos;neil \"x\"", "o'neil &quot;x&quot;"},
        {"<'>", "&lt;'&gt;", "&lt;&apos;&gt;", "&lt;'&gt;"},
        {"&&''", "&amp;&amp;''", "&amp;&amp;&apos;&apos;", "&amp;&amp;''"},
        {"a\tb\nc\rd", "a\tb\nc&#13;d", "a&#9;b&#10;c&#13;d", "a&#9;b&#10;c&#13;d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(XmlEscape::text(c.value), c.text);
        EXPECT_EQ(XmlEscape::attribute(c.value), c.inApostrophes);
        EXPECT_EQ(XmlEscape::attribute(c.value, '"'), c.inQuotes);
    }
}

TEST(XmlEscapeTest, WritesAttributesAndElementsAfterWhatIsThere)
{
    std::string out = "<key";
    xml::appendAttribute(out, "oid", "a'b");
    // An empty optional value adds nothing, not even the leading blank.
    xml::appendOptionalAttribute(out, "domain", "");
    xml::appendOptionalAttribute(out, "contentMime", "x&y");
    xml::appendAttribute(out, "type", "\"q\"", '"');
    EXPECT_EQ(out, "<key oid='a&apos;b' contentMime='x&amp;y' type=\"&quot;q&quot;\"");
    // Position 4 skips the initial <key that the appending form started from.
    EXPECT_EQ(xml::attribute("oid", "a'b") + xml::optionalAttribute("domain", "") +
                  xml::optionalAttribute("contentMime", "x&y") +
                  xml::attribute("type", "\"q\"", '"'),
              out.substr(4));

    xml::appendElement(out, "sender", "a<b");
    EXPECT_EQ(out.substr(out.find("<sender>")), "<sender>a&lt;b</sender>");
    EXPECT_EQ(xml::element("sender", "a<b"), "<sender>a&lt;b</sender>");
    // Markup inside a CDATA section is copied as it is; just the parts around it are escaped.
    EXPECT_EQ(xml::escapeOutsideCdata("a<b<![CDATA[<&>]]>&"), "a&lt;b<![CDATA[<&>]]>&amp;");
}

} // namespace
} // namespace org::quarvel::util
