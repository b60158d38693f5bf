/*
 * Tests the timestamp source for uniqueness across threads and for its text and XML forms, and
 * StopWatch for its stop time. Stamps are signed nanoseconds since 1970, while StopWatch works in
 * milliseconds.
 */
#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/StopWatch.h"
#include "tests/quarvelClient/support/Threads.h"

#include <gmock/gmock.h>

#include <set>

namespace org::quarvel::util {
namespace {

TEST(TimestampFactoryTest, StampsAreUniqueAndIncreaseOnEveryThread)
{
    std::vector<std::vector<Timestamp>> stamps(8, std::vector<Timestamp>(5000));
    test::inParallel(8, [&](int i) {
        for (Timestamp &stamp : stamps[i])
            stamp = TimestampFactory::getInstance().getTimestamp();
    });
    std::set<Timestamp> all;
    for (const auto &ofThread : stamps) {
        // Sorting alone would let equal neighbours pass; the size of the set below catches
        // duplicates, within a thread and between threads.
        EXPECT_TRUE(std::is_sorted(ofThread.begin(), ofThread.end()));
        all.insert(ofThread.begin(), ofThread.end());
    }
    EXPECT_EQ(all.size(), 8 * 5000u);
    EXPECT_NEAR(*all.begin() / 1e9, std::time(nullptr), 120);
}

TEST(TimestampFactoryTest, TextForms)
{
    // Negative stamps must round down to the second: -1 is second -1 plus 999999999 nanoseconds,
    // one step before 1970.
    const std::pair<Timestamp, const char *> cases[] = {
        {5, "1970-01-01 00:00:00.000000005"},
        {1000000000005000000, "2001-09-09 01:46:40.005000000"},
        {-1, "1969-12-31 23:59:59.999999999"},
        {INT64_MAX, "2262-04-11 23:47:16.854775807"}};
    for (const auto &[stamp, text] : cases)
        EXPECT_EQ(TimestampFactory::getTimeAsString(stamp), text);

    EXPECT_EQ(TimestampFactory::toXml(0, "", false), "\n <timestamp nanos='0'/>");
    EXPECT_EQ(TimestampFactory::toXml(0, "_", true),
              "\n _<timestamp nanos='0'>\n _ 1970-01-01 00:00:00.000000000\n _</timestamp>");
}

TEST(StopWatchTest, RunsUntilItsStopTime)
{
    EXPECT_TRUE(StopWatch().isRunning());
    EXPECT_TRUE(StopWatch(test::NEVER).isRunning());
    EXPECT_FALSE(StopWatch(0).isRunning());

    StopWatch watch;
    // A negative wait returns without harm to the watch; the next one must last its 20
    // milliseconds.
    watch.wait(-1);
    watch.wait(20);
    EXPECT_GE(watch.elapsed(), 20);
    EXPECT_FALSE(watch.isRunning());
    EXPECT_THAT(watch.nice(), testing::MatchesRegex("elapsed time: [0-9]{2,5} milliseconds"));
    // nice() has restarted the watch, which was no longer running just before.
    EXPECT_TRUE(watch.isRunning());
}

} // namespace
} // namespace org::quarvel::util
