/*
 * Tests the small C helpers on which the client rests: exceptions, rendering of messages, copying
 * and freeing, number and text conversion, logging, and time. Most of the cases sit at an edge,
 * such as a source that overlaps its target, a buffer that is just full, a null pointer or a value
 * wider than 32 bits. Returned texts mostly go through take, which frees them.
 */
#include "tests/quarvelClientC/support.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <set>

#include <netdb.h>

using namespace ctest;

TEST(Helper, EmbedsAnExceptionInItself)
{
    ExceptionStruct e{1, "inner.code", "inner text"};
    // The cause and the target are the same record, so the old code and text have to be read
    // before they are overwritten.
    embedException(&e, "outer.code", "outer text", &e);
    char text[200];
    EXPECT_STREQ(getExceptionStr(text, sizeof text, &e),
                 "[outer.code] outer text {Root cause: [inner.code] inner text}");
    EXPECT_EQ(e.remote, 1);

    // initializeExceptionStruct returns the record it has emptied, and with an empty cause no
    // "Root cause" is added. The code of 80 characters is cut to the 55 that fit.
    embedException(&e, std::string(80, 'c').c_str(), "alone", initializeExceptionStruct(&e));
    EXPECT_EQ(e.errorCode, std::string(55, 'c'));
    EXPECT_STREQ(e.message, "alone");
}

TEST(Helper, RendersAMessageUnit)
{
    // The size is that of the whole content, 20, even where less of it is shown.
    auto framed = [](const std::string &shown) {
        return "<key/>\n <content size='20'><![CDATA[" + shown + "]]></content><qos/>";
    };
    const std::string content = "01234567890123456789";
    // A limit of -1 means none, and 0 shows nothing, without dots. At 14 the content is cut, but
    // at 15 it is shown whole: 15 characters and " ..." would take 19 places, saving only one of
    // the 20.
    const struct {
        std::string content;
        int limit;
        std::string xml;
    } cases[] = {
        {"", -1, "<key/><qos/>"},
        {content, -1, framed(content)},
        {content, 0, framed("")},
        {content, 10, framed("0123456789 ...")},
        {content, 14, framed("01234567890123 ...")},
        {content, 15, framed(content)},
        {content, 500, framed(content)},
    };
    for (const auto &c : cases) {
        CUnits units({{"<qos/>", "<key/>", c.content}});
        EXPECT_EQ(take(messageUnitToXmlLimited(units.first(), c.limit)), c.xml) << c.limit;
    }
    // A zeroed unit has null pointers throughout and renders as nothing.
    MsgUnit empty{};
    EXPECT_EQ(take(messageUnitToXml(&empty)), "");
}

TEST(Helper, FreeingAnArrayTwiceIsHarmless)
{
    // The array record is on the stack, so only its contents may be freed, which is what the
    // Internal function does. The entries come from calloc because C code frees them.
    MsgUnitArr array{0, "", 1, static_cast<MsgUnit *>(calloc(1, sizeof(MsgUnit)))};
    array.msgUnitArr[0] = {strcpyAlloc("k"), 1, strcpyAlloc("c"), strcpyAlloc("q"),
                           strcpyAlloc("r")};
    freeMsgUnitArrInternal(&array);
    // The first call must have reset the length and the pointer, or this one would free the same
    // memory again.
    freeMsgUnitArrInternal(&array);
    EXPECT_EQ(array.len, 0u);
    EXPECT_EQ(array.msgUnitArr, nullptr);
}

TEST(Helper, CopiesBlobsAndStrings)
{
    BlobHolder *blob = blobcpyAlloc(nullptr, "a\0b", 3);
    // A NUL is added behind the three bytes and not counted in the length.
    EXPECT_EQ(blob->data[3], '\0');
    EXPECT_EQ(take(blobDump(blob)), "a*b");
    // freeBlobHolderContent returns the holder, which blobcpyAlloc allocated and which has to be
    // freed as well.
    quarvelFree(freeBlobHolderContent(blob));

    char *text = nullptr;
    strcatAlloc(&text, "ab");
    // The source is the very buffer that has to grow, so it must not be read through the old
    // pointer after a move.
    strcatAlloc(&text, text);
    EXPECT_EQ(strcatAlloc(&text, nullptr), nullptr);
    EXPECT_STREQ(text, "abab");
    // The source lies inside the text that is replaced: "bab" must be copied before "abab" is
    // freed.
    EXPECT_EQ(take(strcpyRealloc(&text, text + 1)), "bab");

    char buffer[8];
    // The size includes the closing NUL, so 4 leaves room for three characters.
    EXPECT_STREQ(strncpy0(buffer, "abcdef", 4), "abc");
    // Here the size bounds the appended part and not the whole buffer: 3 allows two characters and
    // the NUL.
    EXPECT_STREQ(strncat0(buffer, "uvwxyz", 3), "abcuv");
}

TEST(Helper, ReportsATruncatedFormat)
{
    char buffer[4];
    EXPECT_EQ(snprintf0(buffer, sizeof buffer, "%d", 123), 3);
    testing::internal::CaptureStdout();
    // Four digits and the NUL need five bytes. The result is then 0 instead of a length, the
    // buffer keeps what fits, and the report shows the format, not the values.
    EXPECT_EQ(snprintf0(buffer, sizeof buffer, "%d", 1234), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "truncation occurred %d!\n");
    EXPECT_STREQ(buffer, "123");
}

TEST(Helper, Trims)
{
    // The byte 0xe4 is negative where char is signed; it must be neither taken for a blank nor
    // passed as a negative value to the character functions.
    const std::pair<std::string, const char *> cases[] = {
        {" \t a b\r\n", "a b"}, {" \n ", ""}, {"", ""}, {"\xe4 ", "\xe4"}};
    for (auto [text, trimmed] : cases) {
        trim(text.data());
        EXPECT_STREQ(text.c_str(), trimmed);
    }
}

TEST(Helper, ReadsNumbers)
{
    // The outputs start at 7, so a 7 afterwards shows that a failed conversion left them alone.
    // strToLong keeps 32 bits with their sign: 2^32 + 1 becomes 1 and 2^31 becomes -2^31.
    const struct {
        const char *text;
        bool valid;
        int64_t wide;
        long low;
    } cases[] = {
        {" -12abc", true, -12, -12},
        {"4294967297", true, 4294967297, 1},
        {"2147483648", true, 2147483648, -2147483648},
        {"abc", false, 7, 7},
        {"", false, 7, 7},
        {nullptr, false, 7, 7},
    };
    for (const auto &c : cases) {
        int64_t wide = 7;
        long low = 7;
        EXPECT_EQ(strToInt64(&wide, c.text), c.valid);
        EXPECT_EQ(strToLong(&low, c.text), c.valid);
        EXPECT_EQ(wide, c.wide);
        EXPECT_EQ(low, c.low);
    }
    // INT64_MIN gives the longest text, 20 characters and the NUL.
    char buffer[INT64_STRLEN_MAX];
    EXPECT_STREQ(int64ToStr(buffer, INT64_MIN), "-9223372036854775808");
}

TEST(Helper, ConvertsWideArguments)
{
    // The second argument contains the euro sign, which is outside ASCII and turns into a single
    // question mark.
    wchar_t plain[] = L"-port", foreign[] = L"a\u20acb";
    wchar_t *wide[] = {plain, foreign};
    char **argv = convertWcsArgv(wide, 2);
    EXPECT_STREQ(argv[0], "-port");
    EXPECT_STREQ(argv[1], "a?b");
    freeArgv(argv, 2);
}

TEST(Helper, AsksTheSystemForHostsAndErrorTexts)
{
    hostent *host = gethostbyname_re("127.0.0.1", nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    // The address is four raw bytes in network order, so it is compared by length and not as a C
    // string.
    EXPECT_EQ(std::string(host->h_addr_list[0], 4), "\x7f\0\0\1"s);

    char buffer[8];
    EXPECT_STREQ(qv_strerror(buffer, sizeof buffer, ECONNREFUSED), "Connect");
    // A number for which the system knows no error is rendered as the number itself.
    EXPECT_STREQ(qv_strerror(buffer, sizeof buffer, 99999), "99999");
}

TEST(Logging, ParsesLevels)
{
    // Names count in capitals only, so "trace" falls back to 2 just like an empty or a null text.
    // Digits are taken as they are, without a check of the range.
    const std::pair<const char *, int> cases[] = {{"TRACE", 6}, {"NOLOG", 0}, {"PLAIN", 8},
                                                  {"trace", 2}, {"7", 7},     {"12", 12},
                                                  {"", 2},      {nullptr, 2}};
    for (auto [text, level] : cases)
        EXPECT_EQ(parseLogLevel(text), level);
    EXPECT_STREQ(getLogLevelStr(12), "UNKNOWN");
    EXPECT_STREQ(getLogLevelStr(-1), "UNKNOWN");
}

TEST(Logging, DefaultFunctionFiltersAndPrintsLongLinesWhole)
{
    const std::string longText(5000, 'x');
    testing::internal::CaptureStdout();
    quarvelDefaultLogging(nullptr, QUARVEL_LOG_WARN, QUARVEL_LOG_INFO, "here", "dropped");
    quarvelDefaultLogging(nullptr, QUARVEL_LOG_WARN, QUARVEL_LOG_ERROR, "here", "%s",
                          longText.c_str());
    std::string output = testing::internal::GetCapturedStdout();
    // The pattern has to match the whole output, so the line at INFO, which is above WARN, cannot
    // have been printed.
    EXPECT_THAT(output, testing::MatchesRegex("\\[.{24} ERROR here thread0x[0-9a-f]+\\] x+ \n"));
    // The "x+" above would also accept a shortened line; this asks for all 5000 characters.
    EXPECT_THAT(output, HasSubstr(longText));
}

TEST(Time, TimestampsAreUniqueAndIncreasingAcrossThreads)
{
    std::vector<std::future<std::vector<int64_t>>> threads(8);
    for (auto &thread : threads)
        thread = std::async(std::launch::async, [] {
            std::vector<int64_t> stamps(2000);
            std::generate(stamps.begin(), stamps.end(), getTimestamp);
            return stamps;
        });
    std::set<int64_t> all;
    for (auto &thread : threads) {
        std::vector<int64_t> stamps = thread.get();
        EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
        all.insert(stamps.begin(), stamps.end());
    }
    // Eight threads take 2000 stamps each, and the set drops duplicates, so 16000 entries mean
    // that no stamp was given out twice.
    EXPECT_EQ(all.size(), 16000u);
    // Timestamps count nanoseconds since the epoch; divided by 1e9 they must be close to the
    // current time in seconds.
    EXPECT_NEAR(*all.begin() / 1e9, time(nullptr), 60);
}

TEST(Time, DeadlinesCarryIntoSeconds)
{
    // Returns the deadline in nanoseconds, after checking that the nanosecond part stayed below
    // one second. A time of 0 gives the present moment.
    auto nanos = [](long millis) {
        timespec t;
        EXPECT_TRUE(getAbsoluteTime(millis, &t));
        EXPECT_LT(t.tv_nsec, 1000000000);
        return t.tv_sec * 1000000000 + t.tv_nsec;
    };
    for (long millis : {-5000L, 999L, 1500L, 2147483647L}) {
        // The three are evaluated from left to right, so the deadline is taken between two
        // readings of the clock and must lie between them, each moved by the offset.
        long before = nanos(0), deadline = nanos(millis), after = nanos(0);
        // A negative time counts as zero, so the deadline for -5000 is now and not five seconds
        // ago.
        long offset = std::max(millis, 0L) * 1000000;
        EXPECT_GE(deadline, before + offset);
        EXPECT_LE(deadline, after + offset);
    }
}
