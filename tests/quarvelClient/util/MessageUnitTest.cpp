/*
 * Checks that a MessageUnit keeps key, content and QoS intact and who owns what. One case sends a
 * unit through the XML of its key and QoS and builds it again from the parts. The others cover
 * copies, which share key and QoS but not the content, the size estimate that is kept once
 * computed, and the text of the dump.
 */
#include "quarvelClient/util/MessageUnit.h"

#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"
#include "tests/quarvelClient/support/ModelTest.h"

#include <numeric>

namespace org::quarvel::test {
namespace {

using client::key::PublishKey;
using client::qos::PublishQos;
using util::MessageUnit;

using MessageUnitTest = ModelTest;

TEST_F(MessageUnitTest, BinaryContentSurvivesTakingAUnitApartAndRebuildingIt)
{
    // All 256 byte values are used, including 0, so content that is cut at a null byte or treated
    // as text would not compare equal.
    std::vector<unsigned char> bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    PublishQos qos(global(), true);
    qos.addClientProperty("blob", bytes);
    const MessageUnit sent(PublishKey(global(), "a&b"), bytes, qos);

    const auto readKey = util::key::MsgKeyFactory(global()).readObject(sent.getKey().toXml());
    const auto readQos = util::qos::MsgQosFactory(global()).readObject(sent.getQos().toXml());
    EXPECT_EQ(readQos.getClientProperties().at("blob").getValue(), bytes);
    // Covers both ways to pass content: pointer with length, and string.
    for (const MessageUnit &received :
         {MessageUnit(readKey, sent.getContentLen(), sent.getContent(), readQos),
          MessageUnit(readKey, sent.getContentStr(), readQos)}) {
        EXPECT_EQ(received.getContentVec(), bytes);
        EXPECT_EQ(received.toXml(), sent.toXml());
    }
}

TEST_F(MessageUnitTest, IsIndependentOfItsArgumentsAndSharesKeyAndQosWithCopies)
{
    PublishKey key(global(), "first");
    PublishQos qos(global());
    const MessageUnit unit(key, "content", qos);
    // These changes come after the construction, so the unit must hold its own key and QoS.
    key.setOid("second");
    qos.setPersistent(true);
    EXPECT_EQ(unit.getKey().getOid(), "first");
    EXPECT_FALSE(unit.getQos().isPersistent());

    MessageUnit copy = unit;
    // Equal addresses prove that the copy shares these two objects. The content gets its own
    // buffer.
    EXPECT_EQ(&copy.getKey(), &unit.getKey());
    EXPECT_EQ(&copy.getQos(), &unit.getQos());
    EXPECT_NE(copy.getContent(), unit.getContent());

    // Assigning replaces all three parts. Empty content is a null pointer, not an empty buffer,
    // and the dump leaves its element out.
    copy = MessageUnit(key, "", qos);
    EXPECT_EQ(copy.getContent(), nullptr);
    EXPECT_EQ(copy.getKey().getOid(), "second");
    EXPECT_THAT(copy.toXml(), Not(HasSubstr("<content>")));
}

TEST_F(MessageUnitTest, TheSizeEstimateIsFixedByTheFirstCopy)
{
    const PublishKey key(global(), "news");
    const PublishQos qos(global());
    const MessageUnit unit(key, "abc", qos);
    const MessageUnit queued = unit;
    // The QoS is shared, so this change reaches both units. Neither estimate may follow it, as the
    // copy above has already fixed the size.
    unit.getQosRef()->setStateInfo("makes the XML longer");

    // 3 bytes of content plus both XML texts plus a constant share of 306. The separate qos object
    // is unchanged, so its XML still has the length from before the change.
    const std::size_t expected = 3 + key.toXml().size() + qos.toXml().size() + 306;
    EXPECT_EQ(unit.getSizeInBytes(), expected);
    EXPECT_EQ(queued.getSizeInBytes(), expected);
}

TEST_F(MessageUnitTest, DumpsItself)
{
    const PublishQos qos(global());
    EXPECT_EQ(MessageUnit(PublishKey(global(), "news"), "a<b", qos).toXml(),
              "\n <MessageUnit>\n  <key oid='news'/>\n  <content>a<b</content>" +
                  qos.getData().toXml(" ") + "\n </MessageUnit>");
}

} // namespace
} // namespace org::quarvel::test
