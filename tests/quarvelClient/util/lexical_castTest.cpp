/*
 * Checks text-to-value and value-to-text conversion through lexical_cast, then the priority
 * parser, which also takes numbers as text. Numbers are read strictly and end in bad_lexical_cast
 * when they do not fit, while booleans never fail and priorities fall back or are clamped. Written
 * floating point numbers are read back to prove that no bit is lost.
 */
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/Priority.h"
#include "tests/quarvelClient/support/Console.h"

#include <gmock/gmock.h>

#include <cfloat>
#include <climits>
#include <cmath>

namespace org::quarvel::util {
namespace {

TEST(LexicalCastTest, ANumberMustBeTheWholeTextAndFit)
{
    // White space may follow a number but not precede it, and a leading zero does not mean octal:
    // "010" is 10.
    const std::pair<std::string, int> numbers[] = {
        {"42", 42}, {"+7", 7}, {"-7", -7}, {"010", 10}, {"42 \n", 42}, {"2147483647", INT_MAX}};
    for (const auto &[text, number] : numbers)
        EXPECT_EQ(lexical_cast<int>(text), number);
    // "2147483648" is INT_MAX + 1, so it must be refused rather than wrapped.
    for (const char *text : {"", " ", " 1", "1 2", "1x", "1 x", "0x10", "1.5", "2147483648"})
        EXPECT_THROW(lexical_cast<int>(text), bad_lexical_cast) << text;

    EXPECT_EQ(lexical_cast<std::int64_t>("9223372036854775807"), INT64_MAX);
    EXPECT_THROW(lexical_cast<std::int64_t>("9223372036854775808"), bad_lexical_cast);
    // C's strtoul would accept the sign and wrap "-1" to a huge value.
    EXPECT_THROW(lexical_cast<unsigned>("-1"), bad_lexical_cast);
}

TEST(LexicalCastTest, WritesValues)
{
    EXPECT_EQ(lexical_cast<std::string>(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(lexical_cast<std::string>(NORM_PRIORITY), "5");
    EXPECT_EQ(lexical_cast<std::string>(1234.56789), "1234.56789");
    EXPECT_EQ(lexical_cast<std::string>(true), "true");
    EXPECT_STREQ(lexical_cast<const char *>(false), "false");
    EXPECT_EQ(lexical_cast<std::string>(" a b "), " a b ");
    const int pair[2] = {};
    // Pointers are written as addresses, so two neighbours in one array must differ.
    EXPECT_NE(lexical_cast<std::string>(&pair[0]), lexical_cast<std::string>(&pair[1]));
}

TEST(LexicalCastTest, WritesFloatingPointNumbersThatReadBackExactly)
{
    // The shortest digits that still identify the value are expected: 0.1 stays "0.1", but 0.1 +
    // 0.2 needs 17 digits to differ from 0.3.
    const std::pair<double, const char *> doubles[] = {{0.1 + 0.2, "0.30000000000000004"},
                                                       {1.0 / 3, "0.3333333333333333"},
                                                       {0.1, "0.1"},
                                                       {-2.5e-300, "-2.5e-300"},
                                                       {DBL_MAX, "1.7976931348623157e+308"}};
    for (const auto &[value, text] : doubles) {
        EXPECT_EQ(lexical_cast<std::string>(value), text);
        EXPECT_EQ(lexical_cast<double>(lexical_cast<std::string>(value)), value);
    }
    // Floats need their own digits: 0.1F written as a double would show 0.10000000149011612.
    const std::pair<float, const char *> floats[] = {
        {std::nextafter(1.0F, 2.0F), "1.0000001"}, {1.0F / 3, "0.33333334"}, {0.1F, "0.1"}};
    for (const auto &[value, text] : floats) {
        EXPECT_EQ(lexical_cast<std::string>(value), text);
        EXPECT_EQ(lexical_cast<float>(lexical_cast<std::string>(value)), value);
    }
    // 2 to the power of 24, written without an exponent.
    EXPECT_EQ(lexical_cast<std::string>(16777216.0F), "16777216");
}

TEST(LexicalCastTest, ReadsBooleansWithoutTrimmingOrFailing)
{
    for (const char *text : {"1", "true", "TRUE"})
        EXPECT_TRUE(lexical_cast<bool>(text) && lexical_cast<bool>(std::string(text))) << text;
    // Only the exact spellings above count as true; other texts are false instead of an error,
    // even with one trailing blank.
    for (const char *text : {"", "0", "True", "true ", "2"})
        EXPECT_FALSE(lexical_cast<bool>(text) || lexical_cast<bool>(std::string(text))) << text;
}

TEST(LexicalCastTest, IgnoresTheApplicationsLocale)
{
    // Groups of three digits would turn 1234567 into "1,234,567" if the cast followed the global
    // locale.
    struct Grouping : std::numpunct<char> {
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale(), new Grouping));
    EXPECT_EQ(lexical_cast<std::string>(1234567), "1234567");
    // The global locale belongs to the whole process, so later tests would inherit the grouping
    // without this.
    std::locale::global(previous);
}

TEST(LexicalCastTest, FailureNamesBothTypes)
{
    // The message carries the name of the source type, cut to 50 characters, and not the value
    // "x".
    const std::string message = "bad lexical cast: source type value '" +
                                std::string(typeid(std::string).name()).substr(0, 50) +
                                "' could not be interpreted as target '" + typeid(int).name() + "'";
    EXPECT_THAT([] { lexical_cast<int>(std::string("x")); },
                testing::ThrowsMessage<bad_lexical_cast>(testing::StrEq(message)));
}

TEST(PriorityTest, ReadsNamesAndClampsNumbers)
{
    // Numbers are clamped to 0 through 9: "12" gives 9 and "-1" gives 0.
    const std::pair<const char *, int> cases[] = {{"MIN", 0}, {"LOW", 3}, {"NORM", 5}, {"HIGH", 7},
                                                  {"MAX", 9}, {"4 ", 4},  {"12", 9},   {"-1", 0}};
    for (const auto &[text, priority] : cases)
        EXPECT_EQ(str2Priority(text), priority) << text;

    // Names are case-sensitive, so "max" is unknown and gives NORM with a line on the error
    // stream.
    const auto console =
        test::captureConsole([] { EXPECT_EQ(str2Priority("max"), NORM_PRIORITY); });
    EXPECT_EQ(console.err, "Don't know what to do with priority 'max', returning NORM priority\n");
}

} // namespace
} // namespace org::quarvel::util
