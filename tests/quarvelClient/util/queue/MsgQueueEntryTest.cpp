#include "quarvelClient/util/queue/MsgQueueEntry.h"
#include "quarvelClient/util/ReferenceHolder.h"

#include <gtest/gtest.h>

namespace org::quarvel::util::queue {
namespace {

TEST(MsgQueueEntryTest, HoldersOrderByPriorityThenByAge)
{
    const std::pair<int, std::int64_t> sendOrder[] = {
        {9, INT64_MAX}, {5, INT64_MIN}, {5, 1}, {5, 0x100000000}, {0, 0}};
    const auto entry = [&](int i) {
        return ReferenceHolder(new MsgQueueEntry(sendOrder[i].first, sendOrder[i].second));
    };
    for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ(entry(a) > entry(b), a < b) << a << " against " << b;
    }
}

} // namespace
} // namespace org::quarvel::util::queue
