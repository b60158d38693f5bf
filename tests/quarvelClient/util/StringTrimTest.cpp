/*
 * Tables for the small string helpers: trimming, boolean parsing, replacing, lower-casing and
 * splitting. The trim overloads for C strings, for strings and in place run on the same rows, so
 * they cannot drift apart. Where a helper could depend on the locale, bytes above 127 show that it
 * does not treat them as blanks or letters.
 */
#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/StringStripper.h"

#include <gtest/gtest.h>

namespace org::quarvel::util {
namespace {

TEST(StringTrimTest, AllFormsTrimAlike)
{
    const struct {
        std::string text, start, end, both;
    } cases[] = {
        {"", "", "", ""},
        {" \t\n\v\f\r", "", "", ""},
        {"x", "x", "x", "x"},
        {"\t a b\r\n", "a b\r\n", "\t a b", "a b"},
        {"\xa0x\x85", "\xa0x\x85", "\xa0x\x85", "\xa0x\x85"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StringTrim::trimStart(c.text.c_str()), c.start);
        EXPECT_EQ(StringTrim::trimEnd(c.text.c_str()), c.end);
        EXPECT_EQ(StringTrim::trim(c.text.c_str()), c.both);
        EXPECT_EQ(StringTrim::trim(c.text), c.both);
        std::string inPlace = c.text;
        StringTrim::trim(inPlace);
        EXPECT_EQ(inPlace, c.both);
    }
    // A null pointer counts as an empty text in the three C string forms.
    EXPECT_EQ(StringTrim::trim(nullptr) + StringTrim::trimStart(nullptr) +
                  StringTrim::trimEnd(nullptr),
              "");
}

TEST(StringTrimTest, BooleanRules)
{
    // Words count in all lower or all upper case, so True is unrecognised and yields the default
    // passed to isTrue(). isTrueTrim() differs for blank text, which it takes as true, as for a
    // flag given without a value.
    const struct {
        const char *text;
        bool plain, defaultTrue, asFlag;
    } cases[] = {
        {"1", true, true, true},        {"true", true, true, true},
        {" TRUE\n", true, true, true},  {"0", false, false, false},
        {"false", false, false, false}, {" FALSE ", false, false, false},
        {"True", false, true, false},   {"yes", false, true, false},
        {"", false, true, true},        {" \t", false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(StringTrim::isTrue(text), c.plain);
        EXPECT_EQ(StringTrim::isTrue(text, false), c.plain);
        EXPECT_EQ(StringTrim::isTrue(text, true), c.defaultTrue);
        EXPECT_EQ(StringTrim::isTrueTrim(text), c.asFlag);
        // The calls above leave the string itself trimmed.
        EXPECT_EQ(text, StringTrim::trim(c.text));
    }
}

TEST(StringTrimTest, ReplaceAll)
{
    // The search goes on behind the inserted text, or replacing a by aa would never end. Matches
    // are taken from the left, so aaa with aa to b gives ba. An empty search text changes nothing.
    const struct {
        const char *text, *from, *to, *result;
    } cases[] = {{"a.b.", ".", "::", "a::b::"}, {"aba", "a", "aa", "aabaa"},
                 {"aaa", "aa", "b", "ba"},      {"abc", "b", "", "abc"},
                 {"abc", "", "x", "abc"},       {"", "a", "b", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(StringTrim::replaceAll(c.text, c.from, c.to), c.result);
}

TEST(StringTrimTest, LowerCaseLeavesHighBytesAlone)
{
    // @ and [ are the ASCII neighbours of A and Z and catch a range that is off by one.
    std::string text = "@AZ[\xc4";
    EXPECT_EQ(StringTrim::toLowerCase(text), "@az[\xc4");
}

TEST(StringStripperTest, KeepsEmptyPieces)
{
    // There is one piece more than there are separators, so /a//b/ with four gives five. An empty
    // separator does not split.
    const struct {
        const char *separator, *text;
        std::vector<std::string> pieces;
    } cases[] = {{"/", "", {""}},
                 {"/", "a", {"a"}},
                 {"/", "/a//b/", {"", "a", "", "b", ""}},
                 {"::", "a:::b", {"a", ":b"}},
                 {"", "ab", {"ab"}}};
    for (const auto &c : cases)
        EXPECT_EQ(StringStripper(c.separator).strip(c.text), c.pieces);
}

} // namespace
} // namespace org::quarvel::util
