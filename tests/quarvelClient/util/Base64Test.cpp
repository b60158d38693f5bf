#include "quarvelClient/util/Base64.h"

#include <gtest/gtest.h>

namespace org::quarvel::util {
namespace {

std::vector<unsigned char> bytes(const std::string &text)
{
    return {text.begin(), text.end()};
}

TEST(Base64Test, Rfc4648Vectors)
{
    const std::pair<const char *, const char *> cases[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"},
                                                           {"\xfb\xff\xbf", "+/+/"}};
    for (const auto &[plain, encoded] : cases) {
        EXPECT_EQ(Base64::Encode(bytes(plain)), encoded);
        EXPECT_EQ(Base64::Decode(encoded), bytes(plain)) << encoded;
    }
}

TEST(Base64Test, DecodesOnlyWhatIrregularInputDetermines)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Z", ""},     {"Zg", "f"},         {"Zg=", "f"},
        {"Zm8", "fo"}, {"Zm9vY", "foo"},    {"Zm9v==", "foo"},
        {"====", ""},  {"Zg==Zm8=", "ffo"}, {" Zm\r\n9v\xe4*Yg==\n", "foob"}};
    for (const auto &[encoded, plain] : cases)
        EXPECT_EQ(Base64::Decode(encoded), bytes(plain)) << encoded;
}

TEST(Base64Test, EveryByteAndLengthSurvivesARoundTrip)
{
    std::vector<unsigned char> data;
    for (int i = 0; i < 3 * 256; ++i) {
        data.push_back(static_cast<unsigned char>(i));
        ASSERT_EQ(Base64::Decode(Base64::Encode(data)), data);
    }
}

} // namespace
} // namespace org::quarvel::util
