#include "quarvelClient/util/qos/address/Address.h"
#include "quarvelClient/util/qos/address/CallbackAddress.h"
#include "quarvelClient/util/qos/storage/CbQueueProperty.h"
#include "quarvelClient/util/qos/storage/ClientQueueProperty.h"
#include "quarvelClient/util/qos/storage/HistoryQueueProperty.h"
#include "quarvelClient/util/qos/storage/MsgUnitStoreProperty.h"
#include "quarvelClient/util/qos/storage/QueuePropertyFactory.h"
#include "tests/quarvelClient/support/ModelTest.h"

namespace org::quarvel::test {
namespace {

using namespace util::qos::storage;
using util::qos::address::Address;
using util::qos::address::AddressBaseRef;
using util::qos::address::CallbackAddress;

const std::string DEFAULT_XML =
    "\n <!-- QueuePropertyBase -->"
    "\n <queue relating='connection' storeSwapLevel='1468006' storeSwapBytes='524288' "
    "reloadSwapLevel='629145' reloadSwapBytes='524288'/>";

class QueuePropertyTest : public ModelTest {
protected:
    QueuePropertyBase read(const std::string &text)
    {
        return QueuePropertyFactory(global()).readObject(text);
    }
};

TEST_F(QueuePropertyTest, EachPropertyShowsInTheXmlAndIsReadBack)
{
    const auto before = [](const std::string &text) {
        return replaced(DEFAULT_XML, "storeSwapLevel", text + " storeSwapLevel");
    };
    const struct {
        std::string name;
        const char *value;
        std::string xml;
    } cases[] = {
        {"maxEntries", "1000", DEFAULT_XML},
        {"type", "R&M", before("type='R&amp;M'")},
        {"version", "2.0", before("version='2.0'")},
        {"maxEntries", "-1", before("maxEntries='-1'")},
        {"maxEntriesCache", "5", before("maxEntriesCache='5'")},
        {"maxBytes", "5000000000", before("maxBytes='2147483647'")},
        {"storeSwapLevel", "1", replaced(DEFAULT_XML, "1468006", "1")},
        {"storeSwapBytes", "2", replaced(DEFAULT_XML, "524288", "2")},
        {"reloadSwapLevel", "3", replaced(DEFAULT_XML, "629145", "3")},
        {"reloadSwapBytes", "4", replaced(DEFAULT_XML, "524288'/", "4'/")},
        {"expires", "5000000000", replaced(DEFAULT_XML, "/>", " expires='5000000000'/>")},
    };
    for (const auto &c : cases) {
        reconfigure({{"queue/connection/" + c.name, c.value}});
        EXPECT_EQ(ClientQueueProperty(global()).toXml(), c.xml);
        EXPECT_EQ(read(c.xml).toXml(), c.xml);

        reconfigure({{"queue/connection/" + c.name + "[heron]", c.value}});
        EXPECT_EQ(ClientQueueProperty(global(), "heron").toXml(), c.xml);
        EXPECT_EQ(ClientQueueProperty(global()).toXml(), DEFAULT_XML);
    }
}

TEST_F(QueuePropertyTest, SwapDefaultsFollowTheGeneralCacheLimit)
{
    configure({{"queue/connection/maxBytesCache", "1000"},
               {"queue/connection/maxBytesCache[heron]", "8"}});
    EXPECT_THAT(ClientQueueProperty(global(), "heron").toXml(),
                HasSubstr("maxBytesCache='8' storeSwapLevel='700' storeSwapBytes='250' "
                          "reloadSwapLevel='300' reloadSwapBytes='250'/>"));
}

TEST_F(QueuePropertyTest, EachKindHasItsOwnKeys)
{
    configure({{"queue/maxEntries", "1"},
               {"queue/callback/maxEntries", "2"},
               {"queue/history/maxEntries", "3"},
               {"queue/msgUnitStore/maxEntries", "4"}});
    const std::pair<QueuePropertyBase, const char *> cases[] = {
        {ClientQueueProperty(global()), "connection 1000"},
        {CbQueueProperty(global(), "SUBJECT"), "subject 2"},
        {CbQueueProperty(global(), "connection"), "callback 2"},
        {HistoryQueueProperty(global()), "history 3"},
        {MsgUnitStoreProperty(global()), "msgUnitStore 4"},
        {read("<queue relating='connection'/>"), "connection 1"},
        {read("<queue relating='callback'/>"), "callback 2"},
        {read("<queue/>"), "callback 1000"},
    };
    for (const auto &[queue, expected] : cases)
        EXPECT_EQ(queue.getRelating() + " " + std::to_string(queue.getMaxEntries()), expected);
    EXPECT_EQ(takeProblems(), "WARN The queue relating attribute is invalid 'connection', setting "
                              "to session scope\n");
}

TEST_F(QueuePropertyTest, KeepsTheExpiryWithinItsLimits)
{
    const struct {
        const char *max;
        std::int64_t given, stored;
    } cases[] = {
        {"0", 500, 1000},        {"0", 60000, 60000}, {"0", -1, -1},           {"30000", 500, 1000},
        {"30000", 60000, 30000}, {"30000", 0, 30000}, {"30000", 20000, 20000},
    };
    for (const auto &c : cases) {
        configure({{"queue/expires.max", c.max}});
        QueuePropertyBase copy(global());
        copy = HistoryQueueProperty(global());
        copy.setExpires(c.given);
        EXPECT_EQ(copy.getExpires(), c.stored) << c.max << " " << c.given;
    }
    EXPECT_EQ(read("<queue expires='60000'/>").getExpires(), 60000);
}

TEST_F(QueuePropertyTest, TheReaderLogsWhatItCannotUse)
{
    const std::pair<std::string, const char *> cases[] = {
        {"size='1' index='2' onOverflow='deadMessage'", ""},
        {"lifeTime='1'", "WARN Ignoring unknown attribute 'lifeTime' in connect QoS <queue>\n"},
        {"onOverflow='discardOldest'", "ERROR queue onOverflow='discardOldest' is not implemented, "
                                       "switching to deadMessage mode\n"},
        {"onOverflow='block'",
         "WARN The queue onOverflow attribute is invalid 'block', setting to 'deadMessage'\n"},
        {"onFailure='x'",
         "WARN The queue onFailure attribute is invalid 'x', setting to 'deadMessage'\n"},
    };
    for (const auto &[attributes, problems] : cases) {
        EXPECT_EQ(read("<queue relating='connection' " + attributes + "/>").toXml(), DEFAULT_XML);
        EXPECT_EQ(takeProblems(), problems);
    }
    EXPECT_EQ(read("<queue relating='x'/>").getRelating(), "callback");
    EXPECT_EQ(takeProblems(), "WARN Ignoring relating=x\n");
    EXPECT_EQ(read("<queue maxEntries='many'/>").getMaxEntries(), 0);
}

TEST_F(QueuePropertyTest, ReadsAddressesLastFirstAndSkipsUnknownChildren)
{
    const ClientQueueProperty queue =
        read("<queue relating='connection' maxEntriesBytes='2048'><address>a</address>"
             "<unknown maxBytes='1'/><address><![CDATA[b]]><address/></address></queue>");
    EXPECT_EQ(queue.getMaxBytes(), 2048);
    ASSERT_EQ(queue.getAddresses().size(), 2U);
    EXPECT_EQ(queue.getCurrentAddress()->getRawAddress(), "b");
    EXPECT_EQ(queue.getAddresses()[1]->getRawAddress(), "a");
}

TEST_F(QueuePropertyTest, AServerAddressIsAddedAndACallbackAddressReplaced)
{
    ClientQueueProperty client(global());
    client.getCurrentAddress();
    const AddressBaseRef server(new Address(global()));
    client.setAddress(server);
    EXPECT_EQ(client.getAddresses().size(), 2U);
    EXPECT_EQ(client.getCurrentAddress().getElement(), server.getElement());

    CbQueueProperty callbacks(global());
    callbacks.setCallbackAddress(new CallbackAddress(global(), "IOR"));
    EXPECT_EQ(callbacks.getCallbackAddresses().size(), 1U);
    EXPECT_EQ(callbacks.getSettings(),
              "type=CACHE onOverflow=deadMessage onFailure=deadMessage maxEntries=1000 "
              "type=IOR oneway=false burstMode.collectTime=0");
    EXPECT_EQ(read(callbacks.toXml()).toXml(), callbacks.toXml());
    server->setAddress("socket://other:1");
    EXPECT_EQ(read(client.toXml()).toXml(), client.toXml());
    EXPECT_EQ(ClientQueueProperty(read(client.toXml())).getCurrentAddress()->getRawAddress(),
              client.getCurrentAddress()->getRawAddress());
}

} // namespace
} // namespace org::quarvel::test
