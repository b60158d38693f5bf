/*
 * Exercises the persistent queue against a real SQLite file in the working directory. Entries are
 * stored by one plugin object and read back by another, so the tests see what survives in the file
 * rather than in memory. Records that the plugin itself would not write are stored through the C
 * queue underneath, and a later peek has to sort them out. Other tests cover the choice of file
 * and queue name, refused settings, a destroyed store and the translation of C errors. The log is
 * checked too, since dropped records are reported there and passwords must not be.
 */
#include "quarvelClient/util/queue/SQLiteQueuePlugin.h"
#include "quarvelClient/util/queue/ConnectQueueEntry.h"
#include "quarvelClient/util/queue/SubscribeQueueEntry.h"
#include "quarvelClientC/util/helper.h"
#include "quarvelQueueC/QueueInterface.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/ModelTest.h"
#include "tests/quarvelClient/support/QueueEntries.h"
#include "tests/quarvelClient/support/StandInHandler.h"

#include <cstring>
#include <functional>
#include <memory>

namespace org::quarvel::test {
namespace {

using namespace util::queue;
using util::MessageUnit;
using util::qos::storage::ClientQueueProperty;

/// The publish of an application that uses every setting a stored message must keep.
MessageUnit richMessage(util::Global &global)
{
    client::key::PublishKey key(global, "rich", "text/xml");
    key.setClientTags("<a><b x='1'/></a>");
    client::qos::PublishQos qos(global);
    qos.setPriority(util::HIGH_PRIORITY);
    qos.setPersistent(true);
    qos.setSubscribable(false);
    qos.setForceDestroy(true);
    qos.setLifeTime(60000);
    qos.addDestination(util::Destination(global, "joe/1", "EXACT", true));
    util::qos::TopicProperty topic(global);
    topic.setDestroyDelay(-1);
    topic.setReadonly(true);
    topic.getHistoryQueueProperty();
    qos.setTopicProperty(topic);
    // The explicit length keeps the zero byte and the 'c' behind it; without it the string would
    // end after "a<b".
    qos.addClientProperty("blob", std::string("a<b\0c", 5));
    // 17 counts 7 bytes of "content", the zero byte and 9 bytes of "with zero".
    return MessageUnit(key, std::string("content\0with zero", 17), qos);
}

// Opens plugins on the store of the current settings and can write raw records into that store. A
// call such as open()->put(...) destroys its plugin at the end of the statement, so the next
// open() has to read from the file.
class SQLiteQueuePluginTest : public ModelTest {
protected:
    std::unique_ptr<SQLiteQueuePlugin> open() { return open(ClientQueueProperty(global())); }
    std::unique_ptr<SQLiteQueuePlugin> open(const ClientQueueProperty &property)
    {
        return std::make_unique<SQLiteQueuePlugin>(global(), property);
    }

    /// Stores a record straight through the C queue, as another program might have.
    void putRecord(const std::string &embeddedType, int priority, std::int64_t uniqueId,
                   const std::string &blob)
    {
        // File and queue name must equal the ones the plugin derives from the default settings,
        // and the prefix must name the same tables, or open() would not find the record.
        QueueSettings settings{};
        strncpy0(settings.databaseFile, "quarvelClientCpp.db", sizeof settings.databaseFile);
        strncpy0(settings.queueName, "connection_client/tev", sizeof settings.queueName);
        strncpy0(settings.tableNamePrefix, "QV_", sizeof settings.tableNamePrefix);
        // No limits, so that the C queue does not refuse a record for its size or number.
        settings.maxNumOfEntries = settings.maxNumOfBytes = -1;
        ExceptionStruct ex{};
        QueueHandle *queue = createQueue(&settings, &ex);
        ASSERT_NE(queue, nullptr) << ex.message;
        QueueEntry record{};
        record.priority = static_cast<std::int16_t>(priority);
        record.uniqueId = uniqueId;
        record.sizeInBytes = 100;
        // Stored as given, which lets a test write types and methods that the plugin does not
        // support.
        strncpy0(record.embeddedType, embeddedType.c_str(), sizeof record.embeddedType);
        // The record only borrows the memory of blob, which outlives the call. The cast is needed
        // because the C struct holds a non-const pointer.
        record.embeddedObject = {blob.size(), const_cast<char *>(blob.data())};
        queue->put(queue, &record, &ex);
        // The C queue reports a failure through ex; an empty error code means the put succeeded.
        EXPECT_STREQ(ex.errorCode, "") << ex.message;
        queue->shutdown(&queue, &ex);
    }

    // Builds the stored form of one message: qos, key, content length as decimal text and content,
    // with a zero byte after each of the first three. For the content "low" the last parts are
    // "3", a zero byte and "low". The length marks the end of a unit, so units can be joined
    // without a separator and the content may hold zero bytes.
    std::string unit(const std::string &qos, const std::string &key, const std::string &content)
    {
        return qos + '\0' + key + '\0' + std::to_string(content.size()) + '\0' + content;
    }
};

TEST_F(SQLiteQueuePluginTest, StoresInTheConfiguredFileUnderAStableName)
{
    // The queue name is "connection_" plus the client's name. A "session/" part is dropped, and so
    // is a negative number at the end: client/harlo/session/-3 becomes connection_client/harlo,
    // while client/harlo/session/1 keeps its 1. An empty id falls back to client/tev, and a
    // configured queueName replaces the derived one.
    const struct {
        util::Property::MapType settings;
        std::string immutableId;
        std::string file;
        std::string queueName;
    } cases[] = {
        {{}, "", "quarvelClientCpp.db", "connection_client/tev"},
        {{{"user.home", "home"}}, "", "home/quarvelClientCpp.db", "connection_client/tev"},
        {{{"queue/connection/url", "my.db"}, {"queue/connection/queueName", "mine"}},
         "",
         "my.db",
         "mine"},
        {{}, "client/harlo/1", "quarvelClientCpp.db", "connection_client/harlo/1"},
        {{}, "client/harlo/session/1", "quarvelClientCpp.db", "connection_client/harlo/1"},
        {{}, "client/harlo/-7", "quarvelClientCpp.db", "connection_client/harlo"},
        {{}, "client/harlo/session/-3", "quarvelClientCpp.db", "connection_client/harlo"},
        {{}, "client/harlo1", "quarvelClientCpp.db", "connection_client/harlo1"},
        {{}, "client/a.b", "quarvelClientCpp.db", "connection_client/a.b"},
    };
    // The directory has to exist beforehand, because SQLite creates a missing database file but
    // not a missing directory.
    std::filesystem::create_directory("home");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.queueName);
        reconfigure(c.settings);
        global().setImmutableId(c.immutableId);
        {
            // Creating the plugin is enough to create the file and write the log line; the
            // returned object is destroyed at once.
            open();
        }
        EXPECT_TRUE(std::filesystem::exists(c.file));
        EXPECT_THAT(wholeLog(),
                    HasSubstr("INFO Created queue [SQLite][1.0], queue/connection/url='" + c.file +
                              "', queue/connection/queueName='" + c.queueName +
                              "', queue/connection/maxEntries=1000"));
    }
}

TEST_F(SQLiteQueuePluginTest, TheNextLoginOfTheSameClientFindsItsEntries)
{
    // The numbers -7 and -8 are both stripped, so the two logins share connection_client/harlo and
    // the second finds the entry of the first.
    global().setImmutableId("client/harlo/-7");
    open()->put(publishEntry(global(), 5, 1, true));
    global().setImmutableId("client/harlo/session/-8");
    EXPECT_EQ(ids(open()->peekWithSamePriority(-1, -1)), "5:1");
    // Names that stripping would make equal stay apart.
    global().setImmutableId("client/harlo/1");
    EXPECT_EQ(ids(open()->peekWithSamePriority(-1, -1)), "");
    global().setImmutableId("client/harlo1");
    EXPECT_EQ(ids(open()->peekWithSamePriority(-1, -1)), "");

    // The name the application configured wins over the number a server handed out.
    const ClientQueueProperty property(global());
    global().setImmutableId("client/joe/1001");
    // The name passed as third argument decides. Without it, 1001 and 1002 are positive and would
    // be kept, giving each login a queue of its own and leaving the entry behind.
    SQLiteQueuePlugin(global(), property, "client/joe").put(publishEntry(global(), 5, 2, true));
    global().setImmutableId("client/joe/1002");
    EXPECT_EQ(ids(SQLiteQueuePlugin(global(), property, "client/joe").peekWithSamePriority(-1, -1)),
              "5:2");
    EXPECT_THAT(wholeLog(), HasSubstr("queue/connection/queueName='connection_client/joe'"));
}

TEST_F(SQLiteQueuePluginTest, ARestoredPublishSendsTheSameBytesAsTheOriginal)
{
    const MessageUnit rich = richMessage(global());
    // The priority passed is -1, and the entry takes the one set in the message's qos, which comes
    // back as 7 below.
    const PublishQueueEntry original(global(), rich, -1, 4711);
    open()->put(original);

    // A second plugin on the same file, so everything below was decoded from the stored record.
    const auto queue = open();
    EXPECT_EQ(queue->getNumOfEntries(), 1);
    EXPECT_EQ(queue->getNumOfBytes(), original.getSizeInBytes());
    const EntryVector restored = queue->peekWithSamePriority(-1, -1);
    ASSERT_EQ(restored.size(), 1U);
    EXPECT_EQ(restored[0]->getUniqueId(), 4711);
    EXPECT_EQ(restored[0]->getPriority(), 7);
    EXPECT_TRUE(restored[0]->isPersistent());
    EXPECT_EQ(restored[0]->getEmbeddedType(), "MSG_RAW|publish");

    StandInHandler direct(global()), fromStore(global());
    const util::SessionNameRef sender(new util::SessionName(global(), "client/tev/1"));
    // The original is const and setSender changes the entry, so a clone is sent.
    const std::unique_ptr<MsgQueueEntry> sentDirectly(original.getClone());
    // Both entries get the same sender, which leaves the trip through the store as the only
    // possible source of a difference.
    sentDirectly->setSender(sender);
    sentDirectly->send(direct);
    restored[0]->setSender(sender);
    restored[0]->send(fromStore);
    // Makes sure that something was sent before the comparison, as two empty lists would be equal
    // as well.
    ASSERT_EQ(fromStore.connection.sent.size(), 1U);
    EXPECT_EQ(fromStore.connection.sent, direct.connection.sent);
    EXPECT_THAT(fromStore.connection.sent[0].qos, HasSubstr("<subscribable>false</subscribable>"));
    EXPECT_THAT(fromStore.connection.sent[0].qos, HasSubstr("<topic readonly='true'"));
    EXPECT_EQ(takeProblems(), "");
}

TEST_F(SQLiteQueuePluginTest, ARecordThatCannotBeRestoredIsRemovedAndBlocksNothing)
{
    // The priority in the qos has to agree with the one the record is stored under, here 9, or the
    // record would count as unrestorable.
    const std::string good = unit("<qos><priority>9</priority></qos>", "<key oid='good'/>", "ok");
    // A connect request has a qos but neither key nor content. It carries a password, which makes
    // it possible to check that the log does not repeat it.
    const std::string connect =
        unit(util::qos::ConnectQosData(global(), "joe", "s3cret", 1).toXml(""), "", "");
    // Each row breaks one stage of restoring: splitting the blob, counting its units, reading the
    // XML, or accepting the type and method. The last row has a valid type but the message of a
    // connect, so it is the missing key that gives it away.
    const struct {
        const char *name;
        std::string type;
        // The cut blob announces 99 bytes of content, but its length of 18 leaves just one, the
        // 'a'.
        std::string blob;
        const char *problem;
    } poison[] = {
        {"a cut blob", "MSG_RAW|publish",
         std::string("<qos/>\0<key/>\0"
                     "99\0abc",
                     18),
         "its blob is malformed"},
        {"an empty blob", "MSG_RAW|publish", "", "its blob holds 0 message units"},
        {"two units", "MSG_RAW|publish", good + good, "its blob holds 2 message units"},
        {"bad XML", "MSG_RAW|publish", unit("<qos><priority>", "<key/>", ""), "cannot be read"},
        {"another type", "OTHER|publish", good, "its type 'OTHER' is not supported"},
        {"a subscribe", "MSG_RAW|subscribe", good, "its method 'subscribe' is not supported"},
        {"no method", "MSG_RAW", good, "its method '' is not supported"},
        {"a connect", "MSG_RAW|connect", connect, "a connect request is never stored"},
        {"a connect typed as publish", "MSG_RAW|publish", connect, "its message has no key"},
    };
    // The nine bad records get the ids 1 to 9 at the highest priority, so they come before the
    // good record with the id 100.
    std::int64_t id = 1;
    for (const auto &p : poison)
        putRecord(p.type, 9, id++, p.blob);
    putRecord("MSG_RAW|publish", 9, 100, good);
    putRecord("MSG_RAW|publish", 5, 200, unit("<qos/>", "<key oid='low'/>", "low"));

    auto queue = open();
    // Counting does not decode anything, so the nine bad records still count beside the two good
    // ones.
    EXPECT_EQ(queue->getNumOfEntries(), 11);
    // This peek meets the bad records, removes them from the store, logs a problem for each and
    // still returns the good one of the same priority.
    const EntryVector top = queue->peekWithSamePriority(-1, -1);
    EXPECT_EQ(ids(top), "9:100");
    const std::string problems = takeProblems();
    for (const auto &p : poison)
        EXPECT_THAT(problems, HasSubstr(p.problem)) << p.name;
    EXPECT_THAT(problems, Not(HasSubstr("s3cret")));
    EXPECT_EQ(queue->getNumOfEntries(), 2);
    queue->randomRemove(top.begin(), top.end());
    // Closes this plugin; the next part starts with a new one on the same file.
    queue.reset();

    // Nothing but poison at the top: the next priority comes at once.
    putRecord("OTHER|publish", 9, 300, good);
    // A negative priority comes back as the message's own, which no removal would find.
    putRecord("MSG_RAW|publish", -3, 400, good);
    queue = open();
    // Priority 9 now holds only record 300, which cannot be restored. The peek drops it and goes
    // on to priority 5 instead of returning nothing.
    const EntryVector low = queue->peekWithSamePriority(-1, -1);
    EXPECT_EQ(ids(low), "5:200");
    EXPECT_EQ(queue->randomRemove(low.begin(), low.end()), 1);
    // Only record 400 is left, stored under -3 while its qos says 9. Removal goes by priority and
    // id, so handing it out would leave it in the store for good; it is dropped here instead.
    EXPECT_EQ(ids(queue->peekWithSamePriority(-1, -1)), "");
    EXPECT_THAT(takeProblems(), HasSubstr("it would come back with the priority 9"));
    EXPECT_TRUE(queue->empty());
}

TEST_F(SQLiteQueuePluginTest, NoConnectRequestIsStoredAndAStoredOneIsRemoved)
{
    util::ReferenceHolder<util::qos::ConnectQosData> qos(
        new util::qos::ConnectQosData(global(), "joe", "s3cret", 1));
    const ConnectQueueEntry connect(global(), qos, 5, 1);
    const auto queue = open();
    // The refusal has to come before anything is written, as the file check below confirms.
    EXPECT_EQ(failureOf([&] { queue->put(connect); }).getErrorCodeStr(),
              "internal.illegalArgument");
    EXPECT_EQ(queue->getNumOfEntries(), 0);
    // SQLite may keep recent writes in the -wal file before they reach the database file, so both
    // are searched.
    EXPECT_THAT(readFile("quarvelClientCpp.db") + readFile("quarvelClientCpp.db-wal"),
                Not(HasSubstr("s3cret")));

    // Bypasses the check in put, so that only the restoring side is left to reject the request.
    putRecord("MSG_RAW|connect", 5, 2, unit(qos->toXml(""), "", ""));
    const auto reopened = open();
    // The peek itself removes the record, which is why the queue is empty afterwards.
    EXPECT_EQ(ids(reopened->peekWithSamePriority(-1, -1)), "");
    EXPECT_TRUE(reopened->empty());
    const std::string problems = takeProblems();
    EXPECT_THAT(problems, HasSubstr("ERROR The stored entry 2 cannot be restored and is removed, "
                                    "a connect request is never stored, this one is foreign"));
    EXPECT_THAT(problems, Not(HasSubstr("s3cret")));
}

TEST_F(SQLiteQueuePluginTest, RefusesSettingsThatDoNotFitOrAreHostile)
{
    const std::string longName(300, 'd');
    // A value that is too long is reported with its length: 300 letters plus ".db" make 303, and A
    // to U make 21. A prefix of acceptable length is then checked for its characters. The last row
    // passes these checks and fails only when the database is opened.
    const struct {
        const char *key;
        std::string value;
        const char *errorCode;
        const char *text;
    } cases[] = {
        {"queue/connection/url", longName + ".db", "user.illegalArgument",
         "'queue/connection/url' has 303 characters, the persistent queue takes at most 255"},
        {"queue/connection/queueName", longName, "user.illegalArgument",
         "'queue/connection/queueName' has 300 characters"},
        {"queue/connection/tableNamePrefix", "ABCDEFGHIJKLMNOPQRSTU", "user.illegalArgument",
         "'queue/connection/tableNamePrefix' has 21 characters"},
        {"queue/connection/tableNamePrefix", "Q\";DROP TABLE Q", "user.illegalArgument",
         "must be 1 to 19 letters"},
        {"queue/connection/tableNamePrefix", "X Y", "user.illegalArgument",
         "must be 1 to 19 letters"},
        {"queue/connection/url", "no/such/dir/q.db", "resource.db.unavailable", "no/such/dir/q.db"},
    };
    // Stored before the refused attempts, to show at the end that none of them harmed it.
    open()->put(publishEntry(global(), 5, 1, true));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        reconfigure({{c.key, c.value}});
        const QuarvelException e = failureOf([&] { open(); });
        EXPECT_EQ(e.getErrorCodeStr(), c.errorCode);
        EXPECT_THAT(e.getMessage(), HasSubstr(c.text));
    }
    reconfigure({});
    // No refused setting may leave a file behind, for instance one under a shortened name.
    // Comparing only the start of the name admits the -wal and -shm files that SQLite puts beside
    // the database.
    for (const auto &file : std::filesystem::directory_iterator("."))
        EXPECT_THAT(file.path().filename().string(), ::testing::StartsWith("quarvelClientCpp.db"));
    EXPECT_EQ(ids(open()->peekWithSamePriority(-1, -1)), "5:1");

    // The quotes must remain part of the name. If they ended an SQL string, the condition would
    // hold for every row and the stored entry would be counted; 0 shows that this is a separate,
    // empty queue.
    reconfigure({{"queue/connection/queueName", "q' OR '1'='1"}});
    EXPECT_EQ(open()->getNumOfEntries(), 0);
}

TEST_F(SQLiteQueuePluginTest, WithoutAStoreOnlyTheLimitsAnswer)
{
    ClientQueueProperty property(global());
    property.setMaxEntries(7);
    property.setMaxBytes(70000);
    const auto queue = open(property);
    queue->put(publishEntry(global(), 5, 1, true));
    // Gives up the store while the plugin object lives on. The limits are still answered, and the
    // operations below must throw rather than use the closed store.
    queue->destroy();
    EXPECT_EQ(queue->getMaxNumOfEntries(), 7);
    EXPECT_EQ(queue->getMaxNumOfBytes(), 70000);
    // An empty range would otherwise be a removal of 0 entries; here it fails as well, so the
    // missing store is noticed first.
    const EntryVector none;
    const std::function<void()> operations[] = {
        [&] { queue->getNumOfEntries(); },
        [&] { queue->getNumOfBytes(); },
        [&] { queue->empty(); },
        [&] { queue->clear(); },
        [&] { queue->destroy(); },
        [&] { queue->put(publishEntry(global(), 5, 2)); },
        [&] { queue->peekWithSamePriority(-1, -1); },
        [&] { queue->randomRemove(none.begin(), none.end()); },
    };
    for (const auto &operation : operations) {
        const QuarvelException e = failureOf(operation);
        EXPECT_EQ(e.getErrorCodeStr(), "resource.db.unavailable");
        EXPECT_THAT(e.getEmbeddedMessage(), HasSubstr("Sorry, no persistent queue is available, "));
    }
    // A new plugin can use the file again, and the entry put before destroy is gone.
    EXPECT_EQ(open()->getNumOfEntries(), 0);
}

TEST_F(SQLiteQueuePluginTest, OrdersBoundsAndCountsLikeTheOtherQueues)
{
    ClientQueueProperty property(global());
    property.setMaxEntries(3);
    const auto queue = open(property);
    const EntryVector none;
    EXPECT_EQ(queue->peekWithSamePriority(-1, -1).size(), 0U);
    EXPECT_EQ(queue->randomRemove(none.begin(), none.end()), 0);
    // Id 30 goes in before id 10, yet the peek returns 5:10 first: within a priority the order
    // follows the unique id, not the time of the put.
    for (const auto &[priority, id] : {std::pair{5, 30}, {9, 20}, {5, 10}})
        queue->put(publishEntry(global(), priority, id, true));
    // The limit of 3 holds for a higher priority too; the put is refused and no older entry makes
    // room for it.
    EXPECT_EQ(failureOf([&] { queue->put(publishEntry(global(), 9, 40, true)); }).getErrorCodeStr(),
              "resource.overflow.queue.entries");
    EXPECT_EQ(ids(queue->peekWithSamePriority(-1, -1)), "9:20");
    // A limit of 0 bytes still yields the first entry, so one larger than the limit cannot block
    // the queue.
    EXPECT_EQ(ids(queue->peekWithSamePriority(-1, 0)), "9:20");
    const EntryVector top = queue->peekWithSamePriority(-1, -1);
    EXPECT_EQ(queue->randomRemove(top.begin(), top.end()), 1);
    EXPECT_EQ(ids(queue->peekWithSamePriority(1, -1)), "5:10");
    EXPECT_EQ(ids(queue->peekWithSamePriority(-1, -1)), "5:10 5:30");
    queue->clear();
    EXPECT_TRUE(queue->empty());
    EXPECT_EQ(queue->getNumOfBytes(), 0);
}

TEST_F(SQLiteQueuePluginTest, TranslatesTheErrorsOfTheCQueue)
{
    const auto queue = open();
    // All zero, so the error code is empty; the conversion then falls back to internal.unknown.
    ExceptionStruct ex{};
    const QuarvelException empty = queue->convertFromQueueException(&ex);
    EXPECT_EQ(empty.getErrorCodeStr(), "internal.unknown");
    std::strcpy(ex.errorCode, "resource.overflow.queue.bytes");
    std::strcpy(ex.message, "[SQLiteQueue.c:1] full");
    const QuarvelException full = queue->convertFromQueueException(&ex);
    EXPECT_EQ(full.getErrorCodeStr(), "resource.overflow.queue.bytes");
    // The text of the C queue passes through unchanged, including its own position prefix.
    EXPECT_EQ(full.getRawMessage(), "[SQLiteQueue.c:1] full");
    EXPECT_EQ(full.getLocation(), "SQLiteQueuePlugin");
    EXPECT_EQ(full.getNode(), "");

    const struct {
        // The split is at the first bar, so "a|b|c" gives "a" and "b|c". Without a bar, or with
        // nothing after it, the method name is empty.
        const char *embeddedType, *type, *methodName;
    } cases[] = {{"MSG_RAW|publish", "MSG_RAW", "publish"},
                 {"MSG_RAW", "MSG_RAW", ""},
                 {"MSG_RAW|", "MSG_RAW", ""},
                 {"a|b|c", "a", "b|c"}};
    for (const auto &c : cases) {
        std::string type, methodName;
        SQLiteQueuePlugin::parseEmbeddedType(c.embeddedType, type, methodName);
        EXPECT_EQ(type + " " + methodName, std::string(c.type) + " " + c.methodName);
    }
}

TEST_F(SQLiteQueuePluginTest, LogsTheCQueuesLinesWholeAndWarnsOfTheOldPluginKey)
{
    // Below the limit of 255 characters, yet long enough that a short line buffer would cut the
    // log line. The newline expected after "entries" shows that its end arrived.
    const std::string name(240, 'n');
    reconfigure({{"queue/connection/queueName", name}, {"QueuePlugin[SQLite][1.0]", "x"}});
    open();
    EXPECT_THAT(wholeLog(), HasSubstr("INFO opened queue '" + name + "' with 0 entries\n"));
    EXPECT_EQ(takeProblems(),
              "WARN Your setting of property 'QueuePlugin[SQLite][1.0]' is not supported\n");
    EXPECT_THAT(SQLiteQueuePlugin::usage(),
                ::testing::StartsWith("\nThe SQLite persistent queue plugin configuration:"
                                      "\n   -queue/connection/url [quarvelClientCpp.db]"));
}

} // namespace
} // namespace org::quarvel::test
