#include "quarvelClient/util/queue/MsgQueueEntry.h"
#include "quarvelClient/util/queue/ConnectQueueEntry.h"
#include "quarvelClient/util/queue/EraseQueueEntry.h"
#include "quarvelClient/util/queue/PublishQueueEntry.h"
#include "quarvelClient/util/queue/SubscribeQueueEntry.h"
#include "quarvelClient/util/queue/UnSubscribeQueueEntry.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/ModelTest.h"
#include "tests/quarvelClient/support/QueueEntries.h"
#include "tests/quarvelClient/support/StandInHandler.h"

#include <functional>
#include <memory>

namespace org::quarvel::test {
namespace {

using namespace util::queue;
using client::key::SubscribeKey;
using client::key::UnSubscribeKey;
using client::qos::EraseQos;
using client::qos::SubscribeQos;
using client::qos::UnSubscribeQos;
using util::MessageUnit;
using util::ReferenceHolder;
using util::qos::ConnectQosData;

// Copies by length because the blob contains zero bytes. An entry without a blob gives "NULL",
// which keeps it apart from an empty blob.
std::string blobOf(const MsgQueueEntry &entry)
{
    const BlobHolder *blob = entry.getEmbeddedObject();
    return blob ? std::string(blob->data, blob->dataLen) : "NULL";
}

// The helpers build a new object on each call, so changing one cannot affect the expected value
// made by another call.
class MsgQueueEntryTest : public ModelTest {
protected:
    SubscribeKey subscribeKey() { return SubscribeKey(global(), "//key[@oid='a']", "XPATH"); }
    // The flag is a parameter because a subscribe entry has to report itself as transient even
    // when its QoS says persistent.
    SubscribeQos subscribeQos(bool persistent)
    {
        SubscribeQos qos(global());
        qos.setPersistent(persistent);
        qos.setWantInitialUpdate(false);
        return qos;
    }
    util::qos::QueryQosData persistentQuery()
    {
        util::qos::QueryQosData data(global());
        data.setPersistent(true);
        return data;
    }
    EraseQos eraseQos()
    {
        EraseQos qos(global());
        qos.setForceDestroy(true);
        return qos;
    }
    // The password and the secret session id share one recognisable text, so a single search finds
    // a leak of either. The QoS is marked persistent although a connect entry must not report
    // itself so.
    ReferenceHolder<ConnectQosData> connectQos()
    {
        ReferenceHolder<ConnectQosData> qos(new ConnectQosData(global(), "joe", "s3cret", 1));
        qos->getSessionQos().setSecretSessionId("sessionId:s3cret");
        qos->setPersistent(true);
        return qos;
    }
};

TEST_F(MsgQueueEntryTest, HoldersOrderByPriorityThenByAge)
{
    // Listed in the order of sending: higher priority first, then lower id. The ids catch
    // shortcuts in the comparison: INT64_MIN minus 1 overflows, and the low 32 bits of 0x100000000
    // are 0, which would wrongly sort it before 1.
    const std::pair<int, std::int64_t> sendOrder[] = {
        {9, INT64_MAX}, {5, INT64_MIN}, {5, 1}, {5, 0x100000000}, {0, 0}};
    const auto entry = [&](int i) {
        return EntryType(
            publishEntry(global(), sendOrder[i].first, sendOrder[i].second).getClone());
    };
    // The pairs include a equal to b, where neither side may be greater.
    for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ(entry(a) > entry(b), a < b) << a << " against " << b;
    }
    // Equality rests on priority and id; the different last argument does not matter.
    EXPECT_TRUE(publishEntry(global(), 5, 10) == publishEntry(global(), 5, 10, true, "other"));
    EXPECT_FALSE(publishEntry(global(), 5, 10) == publishEntry(global(), 6, 10));
}

TEST_F(MsgQueueEntryTest, EachKindTellsItsTypeFlagsAndXml)
{
    const MessageUnit persistentMessage = message(global(), "a", "hello", 9, true);
    // The entries are made by functions, so each is built inside the loop and owned there by a
    // unique_ptr. The persistent column is the point of interest: subscribe and connect stay false
    // despite a persistent QoS, while unSubscribe and erase follow theirs.
    const struct {
        const char *kind;
        std::function<MsgQueueEntry *()> make;
        std::string type;
        bool persistent;
        std::string tag;
    } cases[] = {
        {"publish", [&] { return new PublishQueueEntry(global(), persistentMessage, -1, 77); },
         "MSG_RAW|publish", true, "publishQueueEntry"},
        {"subscribe",
         [&] {
             return new SubscribeQueueEntry(global(), subscribeKey(), subscribeQos(true), 5, 77);
         },
         "MSG_RAW|subscribe", false, "subscribeQueueEntry"},
        {"unSubscribe",
         [&] {
             return new UnSubscribeQueueEntry(global(), UnSubscribeKey(global(), "a"),
                                              UnSubscribeQos(global(), persistentQuery()), 5, 77);
         },
         "MSG_RAW|unSubscribe", true, "unSubscribeQueueEntry"},
        {"erase", [&] { return new EraseQueueEntry(global(), subscribeKey(), eraseQos(), 5, 77); },
         "MSG_RAW|erase", false, "eraseQueueEntry"},
        {"persistent erase",
         [&] {
             return new EraseQueueEntry(global(), subscribeKey(),
                                        EraseQos(global(), persistentQuery()), 5, 77);
         },
         "MSG_RAW|erase", true, "eraseQueueEntry"},
        {"connect", [&] { return new ConnectQueueEntry(global(), connectQos(), 5, 77); },
         "MSG_RAW|connect", false, "connectQueueEntry"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const std::unique_ptr<MsgQueueEntry> entry(c.make());
        const std::unique_ptr<MsgQueueEntry> clone(entry->getClone());
        // A clone has to pass the same checks as its source, down to the unique id.
        for (const MsgQueueEntry *e : {entry.get(), clone.get()}) {
            EXPECT_EQ(e->getEmbeddedType(), c.type);
            EXPECT_EQ(e->getLogId(), c.type + ":77");
            EXPECT_EQ(e->isPersistent(), c.persistent);
            EXPECT_EQ(e->getUniqueId(), 77);
            const std::string xml = e->toXml("");
            EXPECT_THAT(xml, ::testing::StartsWith("<" + c.tag + ">\n   \n <"));
            EXPECT_THAT(xml, ::testing::EndsWith("</" + c.tag + ">\n"));
            EXPECT_THAT(xml, Not(HasSubstr("s3cret")));
        }
        EXPECT_EQ(clone->toXml(""), entry->toXml(""));
        EXPECT_EQ(clone->getSizeInBytes(), entry->getSizeInBytes());
    }
    // Priority -1 means that the message's own QoS decides, here 9, and 5 for a message that sets
    // none. An explicit 0 is a real priority and does not fall back.
    EXPECT_EQ(PublishQueueEntry(global(), persistentMessage, -1, 1).getPriority(), 9);
    EXPECT_EQ(PublishQueueEntry(global(), message(global(), "a", ""), -1, 1).getPriority(), 5);
    EXPECT_EQ(PublishQueueEntry(global(), persistentMessage, 0, 1).getPriority(), 0);
    EXPECT_EQ(PublishQueueEntry(global(), persistentMessage, -1, 1).toXml(""),
              "<publishQueueEntry>\n   " + persistentMessage.toXml("") + "</publishQueueEntry>\n");
    EXPECT_EQ(ConnectQueueEntry(global(), connectQos(), 5, 1).getSizeInBytes(), 624U);
    // A connect entry may be built from an empty reference; it still has a size and an XML form,
    // just without content.
    EXPECT_EQ(ConnectQueueEntry(global(), {}, 5, 1).getSizeInBytes(), 1024U);
    EXPECT_EQ(ConnectQueueEntry(global(), {}, 5, 1).toXml(""),
              "<connectQueueEntry>\n</connectQueueEntry>\n");
    // A connect entry holds no message, so asking for one raises an error instead of returning
    // something empty.
    EXPECT_EQ(failureOf([&] {
                  ConnectQueueEntry(global(), connectQos(), 5, 1).getMsgUnit();
              }).getErrorCodeStr(),
              "internal.nullpointer");
}

TEST_F(MsgQueueEntryTest, TheBlobIsTheEncodedUnitMadeOnce)
{
    PublishQueueEntry publish(global(), message(global(), "a", std::string("x\0y", 3)), 5, 1);
    const std::string key = publish.getMsgUnit().getKey().toXml();
    const std::string qos = publish.getMsgUnit().getQos().toXml("");
    // The zero byte inside the content needs no escaping because the length in front of it, "3",
    // tells where the content ends.
    EXPECT_EQ(blobOf(publish), qos + '\0' + key + '\0' + "3" + '\0' + std::string("x\0y", 3));
    const BlobHolder *first = publish.getEmbeddedObject();
    // The blob was already made by the call before. Changing the sender does not rebuild it, so
    // both the pointer and the bytes stay the same.
    publish.setSender(new util::SessionName(global(), "client/other/1"));
    EXPECT_EQ(publish.getEmbeddedObject(), first);
    EXPECT_EQ(blobOf(publish), qos + '\0' + key + '\0' + "3" + '\0' + std::string("x\0y", 3));

    const SubscribeQueueEntry subscribe(global(), subscribeKey(), subscribeQos(false), 5, 2);
    // A request without content still carries the length "0" and its closing zero byte.
    EXPECT_EQ(blobOf(subscribe),
              subscribeQos(false).toXml() + '\0' + subscribeKey().toXml() + '\0' + "0" + '\0');

    const auto connect = connectQos();
    // A connect has no key either, so two zero bytes follow each other after the QoS.
    EXPECT_EQ(blobOf(ConnectQueueEntry(global(), connect, 5, 3)),
              connect->toXml("") + '\0' + '\0' + "0" + '\0');
    EXPECT_EQ(blobOf(ConnectQueueEntry(global(), {}, 5, 4)), "NULL");
    EXPECT_THAT(wholeLog(), Not(HasSubstr("s3cret")));
}

TEST_F(MsgQueueEntryTest, SettingTheSenderLeavesTheCallersMessageAlone)
{
    const MessageUnit original = message(global(), "a", "hello");
    // Kept as text and not as a second message object, which could share its QoS with the first
    // and change along with it.
    const std::string before = original.getQos().toXml("");
    PublishQueueEntry entry(global(), original, 5, 1);
    // The clone is taken before the sender is set, so it must keep the old QoS just as the
    // caller's message does.
    const std::unique_ptr<MsgQueueEntry> clone(entry.getClone());
    entry.setSender(new util::SessionName(global(), "client/sender/7"));
    EXPECT_EQ(original.getQos().toXml(""), before);
    EXPECT_EQ(clone->getMsgUnit().getQos().toXml(""), before);
    EXPECT_THAT(entry.getMsgUnit().getQos().toXml(""), HasSubstr("client/sender/7"));
}

TEST_F(MsgQueueEntryTest, EachKindSendsWhatADirectRequestWould)
{
    // Two handlers record separately, one for direct requests and one for entries. The recordings
    // are compared as a whole, so both sides have to send in the same order.
    StandInHandler direct(global()), queued(global());
    const MessageUnit unit = message(global(), "a", "hello", 7, true);
    const auto connect = connectQos();
    direct.publish(unit);
    direct.subscribe(subscribeKey(), subscribeQos(false));
    direct.unSubscribe(UnSubscribeKey(global(), "a"), UnSubscribeQos(global()));
    direct.erase(subscribeKey(), eraseQos());
    direct.connectRaw(connect);

    const PublishQueueEntry publish(global(), unit, -1, 1);
    const SubscribeQueueEntry subscribe(global(), subscribeKey(), subscribeQos(false), 5, 2);
    const UnSubscribeQueueEntry unSubscribe(global(), UnSubscribeKey(global(), "a"),
                                            UnSubscribeQos(global()), 5, 3);
    const EraseQueueEntry erase(global(), subscribeKey(), eraseQos(), 5, 4);
    const ConnectQueueEntry connectEntry(global(), connect, 5, 5);
    // The list type is spelled out because the addresses have different pointer types, from which
    // none could be deduced.
    for (const MsgQueueEntry *entry : std::initializer_list<const MsgQueueEntry *>{
             &publish, &subscribe, &unSubscribe, &erase, &connectEntry}) {
        // Sending the clone instead of the entry also shows that a copy carries all that the
        // request needs.
        const std::unique_ptr<MsgQueueEntry> clone(entry->getClone());
        EXPECT_EQ(&clone->send(queued), clone.get());
    }
    EXPECT_EQ(queued.connection.sent, direct.connection.sent);
}

TEST_F(MsgQueueEntryTest, ASendKeepsItsAnswerAndAFailurePassesOut)
{
    StandInHandler handler(global());
    const PublishQueueEntry publish(global(), message(global(), "topic", "x"), 5, 1);
    const SubscribeQueueEntry subscribe(global(), subscribeKey(), subscribeQos(false), 5, 2);
    const ConnectQueueEntry connect(global(), connectQos(), 5, 3);
    // Before the first send the answer is an empty object, so asking for it early is no error.
    EXPECT_EQ(publish.getPublishReturnQos().getKeyOid(), "");
    EXPECT_EQ(&publish.send(handler), &publish);
    subscribe.send(handler);
    connect.send(handler);
    EXPECT_EQ(publish.getPublishReturnQos().getKeyOid(), "topic");
    EXPECT_EQ(subscribe.getSubscribeReturnQos().getSubscriptionId(), "__subId:2");
    EXPECT_EQ(connect.getConnectReturnQos()->getUserId(), "client/joe/1");

    handler.connection.failureCode = "communication.noConnection";
    for (const MsgQueueEntry *entry :
         std::initializer_list<const MsgQueueEntry *>{&publish, &subscribe, &connect})
        EXPECT_EQ(failureOf([&] { entry->send(handler); }).getErrorCodeStr(),
                  "communication.noConnection");
    // The failed send has wiped the earlier answer "topic", so a caller cannot mistake it for the
    // answer to the latest attempt. For a connect the wiped answer is a null reference, not an
    // empty object.
    EXPECT_EQ(publish.getPublishReturnQos().getKeyOid(), "");
    EXPECT_EQ(subscribe.getSubscribeReturnQos().getSubscriptionId(), "");
    EXPECT_TRUE(connect.getConnectReturnQos().isNull());
}

TEST_F(MsgQueueEntryTest, AnEraseSaysThatItKeepsNoAnswer)
{
    StandInHandler handler(global());
    // The erase is sent without an exception; that its answer is not kept shows in the log alone.
    EraseQueueEntry(global(), subscribeKey(), eraseQos(), 5, 1).send(handler);
    EXPECT_THAT(takeProblems(), ::testing::StartsWith("ERROR send() return is not implemented: "
                                                      "<eraseQueueEntry>"));
}

} // namespace
} // namespace org::quarvel::test
