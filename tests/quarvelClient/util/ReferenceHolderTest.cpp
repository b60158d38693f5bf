/*
 * Checks the counting behind ReferenceHolder through a Node that counts its deletions: shared
 * between threads, reassigned from within the object it owns, and copied by value.
 */
#include "quarvelClient/util/ReferenceHolder.h"
#include "tests/quarvelClient/support/Threads.h"

#include <gtest/gtest.h>

namespace org::quarvel::util {
namespace {

struct Node : ReferenceCounterBase {
    explicit Node(int &counter) : deletions(&counter) {}
    Node(const Node &) = default;
    Node &operator=(const Node &) = default;
    ~Node() override { ++*deletions; }

    int *deletions;
    ReferenceHolder<Node> next;
};
using Holder = ReferenceHolder<Node>;

TEST(ReferenceHolderTest, TheLastHolderDeletesWhicheverThreadItIsOn)
{
    int deletions = 0;
    std::vector<Holder> holders(8, Holder(*new Node(deletions)));
    test::inParallel(8, [&](int i) {
        for (int round = 0; round < 5000; ++round)
            holders[i] = Holder(holders[i]);
        // This thread still has its own holder, so the node must be alive whatever the others have
        // released.
        EXPECT_EQ(deletions, 0);
        holders[i] = nullptr;
    });
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(holders[0].isNull());
}

TEST(ReferenceHolderTest, MayBeAssignedAHolderThatItsObjectOwns)
{
    int deletions = 0;
    Holder head = new Node(deletions);
    head->next = new Node(deletions);
    // The right side lives inside the node that this assignment releases, so the new node must be
    // acquired before the old one is let go.
    head = head->next;
    EXPECT_EQ(deletions, 1);
    const Holder &itself = head;
    head = itself;
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(head->next.isNull());
}

TEST(ReferenceHolderTest, CopyingAnObjectDoesNotCopyItsCount)
{
    int deletions = 0;
    const Holder original = new Node(deletions);
    const Holder second = original;
    // The original has a count of 2 here. Were it copied or assigned along, clearing the one
    // holder of the copy would not delete it.
    Holder copy = new Node(*original);
    *copy = *original;
    copy = nullptr;
    EXPECT_EQ(deletions, 1);
}

} // namespace
} // namespace org::quarvel::util
