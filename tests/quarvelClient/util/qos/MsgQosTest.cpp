/*
 * Pins down how a message QoS is written to XML and read back, by comparing exact text down to the
 * indentation. Settings go into a PublishQos or a MsgQosData, toXml turns them into text, and
 * MsgQosFactory parses such text into a MsgQosData, which UpdateQos wraps for the receiving side.
 * Several tests chain these steps, so that the XML is the sole link between writer and reader.
 * Others feed the reader incomplete or refused input and check the logged problem, the exception
 * or the values that remain. Tests that need configuration set it before they build anything, and
 * takeProblems hands over what was logged since its last call.
 */
#include "quarvelClient/client/qos/PublishQos.h"
#include "quarvelClient/client/qos/UpdateQos.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"
#include "tests/quarvelClient/support/ModelTest.h"

#include <cmath>
#include <limits>

namespace org::quarvel::test {
namespace {

using namespace client::qos;
using namespace util::qos;
using util::Destination;

// The text of a QoS that nobody has changed. Priority, life time and the other defaults leave no
// element, while state, sender and route are written even so. The same text is expected from a new
// PublishQos and from parsing an empty string, so a change to the writer's layout shows up in both
// groups of tests.
const std::string DEFAULT_XML = "\n <qos>"
                                "\n  <state id='OK'/>"
                                "\n  <sender>client/tev</sender>"
                                "\n  <route>"
                                "\n  </route>"
                                "\n </qos>";

// Puts extra lines in front of a marker in the default text. The marker already stands behind a
// newline and two blanks, so the new lines take over that indentation and the marker gets a fresh
// one. An argument that holds several lines must bring the newline and blanks between them itself.
std::string defaultWith(const std::string &lines, const std::string &before = "<route>")
{
    return replaced(DEFAULT_XML, before, lines + "\n  " + before);
}

class MsgQosTest : public ModelTest {
protected:
    // Wraps the fragment in the qos root element and parses it with a new factory, so one call
    // cannot leave state for the next. Tests about leftover state keep one factory of their own
    // instead.
    MsgQosData read(const std::string &content)
    {
        return MsgQosFactory(global()).readObject("<qos>" + content + "</qos>");
    }
};

TEST_F(MsgQosTest, EachChangeOfAPublishQosShowsInTheXml)
{
    // Where DEFAULT_XML is expected, setting the value explicitly must write nothing, as with
    // normal priority or a life time of 0. Volatile has no element of its own: it shows as life
    // time 0 plus forceDestroy false, and a later life time of -1 takes the expiration away but
    // leaves forceDestroy. A relative destination gets the client prefix, so 'R&D/2' is written as
    // 'client/R&D/2' with the ampersand escaped.
    const struct {
        std::function<void(PublishQos &)> change;
        std::string xml;
    } cases[] = {
        {[](auto &) {}, DEFAULT_XML},
        {[](auto &q) { q.setPriority(util::NORM_PRIORITY); }, DEFAULT_XML},
        {[](auto &q) { q.setLifeTime(0); }, DEFAULT_XML},
        {[](auto &q) { q.setVolatile(false); }, DEFAULT_XML},
        {[](auto &q) { q.setReadonly(false); }, DEFAULT_XML},
        {[](auto &q) { q.setStateInfo("a'b"); }, replaced(DEFAULT_XML, "/>", " info='a&apos;b'/>")},
        {[](auto &q) { q.setSubscribable(false); },
         defaultWith("<subscribable>false</subscribable>", "<sender>")},
        {[&](auto &q) { q.addDestination(Destination(global(), "R&D/2", "EXACT", true)); },
         defaultWith("<destination queryType='EXACT' forceQueuing='true'>client/R&amp;D/2"
                     "</destination>",
                     "<sender>")},
        {[](auto &q) { q.setPriority(util::MAX_PRIORITY); }, defaultWith("<priority>9</priority>")},
        {[](auto &q) { q.setLifeTime(5000); }, defaultWith("<expiration lifeTime='5000'/>")},
        {[](auto &q) { q.setVolatile(true); },
         defaultWith("<expiration lifeTime='0'/>\n  <forceDestroy>false</forceDestroy>")},
        {[](auto &q) { q.setVolatile(true), q.setLifeTime(-1); },
         defaultWith("<forceDestroy>false</forceDestroy>")},
        {[](auto &q) { q.setPersistent(true); }, defaultWith("<persistent/>")},
        {[](auto &q) { q.setForceUpdate(true); }, defaultWith("<forceUpdate>true</forceUpdate>")},
        {[](auto &q) { q.setForceDestroy(true); },
         defaultWith("<forceDestroy>true</forceDestroy>")},
        {[](auto &q) { q.setReadonly(true); }, defaultWith("<topic readonly='true'>\n  </topic>")},
        {[](auto &q) { q.addClientProperty("ALONG", 12L); },
         replaced(DEFAULT_XML, "</route>",
                  "</route>\n  <clientProperty name='ALONG' type='long'>12</clientProperty>")},
    };
    for (const auto &c : cases) {
        // A new QoS for each case keeps the changes from adding up.
        PublishQos qos(global());
        c.change(qos);
        EXPECT_EQ(qos.toXml(), c.xml);
        // Assignment has to replace the target's state completely: this target is constructed with
        // a further argument and must still write the text of the case.
        PublishQos assigned(global(), true);
        assigned = qos;
        EXPECT_EQ(assigned.toXml(), c.xml);
    }
}

// Configured flags are written although no setter is called for them, just as if they had been set
// on the QoS.
TEST_F(MsgQosTest, WritesConfiguredFlagsAndTopicSettings)
{
    configure({{"isSubscribable", "false"},
               {"forceUpdate", "false"},
               {"forceDestroy", "true"},
               {"topic.destroyDelay", "120000"}});
    TopicProperty topic(global());
    // Taken from the topic itself, so the test fixes where these parts stand, store before
    // history, and not what they contain.
    const std::string history = topic.getHistoryQueueProperty().toXml("  ");
    const std::string store = topic.getMsgUnitStoreProperty().toXml("  ");
    PublishQos qos(global());
    qos.setTopicProperty(topic);
    // Two insertions are needed because the positions differ: the inner one puts flags and topic
    // before the route, the outer one puts subscribable before the sender.
    EXPECT_EQ(qos.toXml(), replaced(defaultWith("<forceUpdate>false</forceUpdate>"
                                                "\n  <forceDestroy>true</forceDestroy>"
                                                "\n  <topic destroyDelay='120000'>" +
                                                store + history + "\n  </topic>"),
                                    "<sender>", "<subscribable>false</subscribable>\n  <sender>"));
}

// The input uses forms the writer does not produce, so the expected text shows how they are
// normalised. HIGH becomes 7, ' joe ' becomes 'client/joe', forceDestroy moves from an attribute
// to an element, and rcvTimestamp comes out as timestamp with its nanos alone. The strata 5 and 0
// are renumbered to 1 and 0, and '/node/heron' is reduced to 'heron'.
TEST_F(MsgQosTest, ReadsAnUpdateWithEveryElement)
{
    UpdateQos qos(global(), read(R"(
        <state id='ERASED' info='gone'/>
        <subscribable>false</subscribable>
        <destination queryType='XPATH' forceQueuing='true'> joe </destination>
        <destination>/node/heron/client/ann/1</destination>
        <sender>/node/heron/client/bob/-2</sender>
        <priority>HIGH</priority>
        <subscribe id='__subId:7'/>
        <expiration lifeTime='2400' remainingLife='1200' forceDestroy='true'/>
        <rcvTimestamp nanos='1007764305862000002'>2001-12-07 23:31:45.862000002</rcvTimestamp>
        <queue index='0' size='1'/>
        <redeliver>4</redeliver>
        <persistent/>
        <forceUpdate>false</forceUpdate>
        <topic readonly='true'/>
        <route>
          <node id='avalon' stratum='5' timestamp='11' dirtyRead='true'/>
          <node id='/node/heron' stratum='0' timestamp='22'/>
        </route>
        <clientProperty name='encoded' encoding='base64' charset='UTF-8'>YTxi</clientProperty>
        <clientProperty name='number' type='long'> 12 </clientProperty>
        <clientProperty name='number'>dropped</clientProperty>
        <clientProperty name='quoted'><![CDATA[ a<b ]]></clientProperty>)"));
    // Nothing may be logged, not even for the second property called 'number', which is dropped
    // silently in favour of the first.
    EXPECT_EQ(takeProblems(), "");
    EXPECT_TRUE(qos.isErased());
    EXPECT_TRUE(qos.isPtp());
    EXPECT_EQ(qos.getSubscriptionId(), "__subId:7");
    EXPECT_EQ(qos.getClientPropertyValue("encoded", ""), "a<b");
    // The default also decides the type of the result, so the text ' 12 ' is converted to a long
    // despite its blanks.
    EXPECT_EQ(qos.getClientPropertyValue("number", -1L), 12);
    EXPECT_EQ(qos.getRcvTime(), "\n <timestamp nanos='1007764305862000002'/>");

    // Changed after parsing: the text below has to show 2 and 3 in place of the 0 and 1 that were
    // read, which proves that getData reaches the QoS's own data and not a copy.
    qos.getData().setQueueIndex(2);
    qos.getData().setQueueSize(3);
    EXPECT_EQ(qos.toXml(), R"(
 <qos>
  <state id='ERASED' info='gone'/>
  <subscribable>false</subscribable>
  <destination queryType='XPATH' forceQueuing='true'>client/joe</destination>
  <destination queryType='EXACT' forceQueuing='false'>/node/heron/client/ann/1</destination>
  <sender>/node/heron/client/bob/-2</sender>
  <priority>7</priority>
  <subscribe id='__subId:7'/>
  <expiration lifeTime='2400' remainingLife='1200'/>
  <timestamp nanos='1007764305862000002'/>
  <queue index='2' size='3'/>
  <redeliver>4</redeliver>
  <persistent/>
  <forceUpdate>false</forceUpdate>
  <forceDestroy>true</forceDestroy>
  <topic readonly='true'>
  </topic>
  <route>
   <node id='avalon' stratum='1' timestamp='11' dirtyRead='true'/>
   <node id='heron' stratum='0' timestamp='22' dirtyRead='false'/>
  </route>
  <clientProperty name='encoded' encoding='base64' charset='UTF-8'>YTxi</clientProperty>
  <clientProperty name='number' type='long'>12</clientProperty>
  <clientProperty name='quoted'><![CDATA[ a<b ]]></clientProperty>
 </qos>)");
    // With true the value is written decoded. The bare less-than sign means that this form cannot
    // be parsed again as XML.
    EXPECT_THAT(qos.getData().toXml(true), HasSubstr("'UTF-8'>a<b</clientProperty>"));
}

// What a publisher adds is what its subscriber reads, in type and value.
TEST_F(MsgQosTest, TypedClientPropertiesTravelFromPublishToUpdateQos)
{
    using Bytes = std::vector<unsigned char>;
    // The float next above 1 is about 1.00000012. Written with six significant digits it would
    // turn into 1, so the writer has to use more.
    const float closeToOne = std::nextafter(1.0F, 2.0F);
    PublishQos sent(global());
    sent.addClientProperty("bool", true);
    sent.addClientProperty("char", '&');
    sent.addClientProperty("int", std::numeric_limits<int>::min());
    sent.addClientProperty("long", std::numeric_limits<long>::max());
    sent.addClientProperty("float", closeToOne);
    sent.addClientProperty("double", 0.1 + 0.2);
    sent.addClientProperty("string", std::string("two  words\tand <more>"));
    // A zero byte cannot occur in XML text, so these bytes depend on being encoded.
    sent.addClientProperty("bytes", Bytes{0, '<', 255});
    const UpdateQos received(global(), MsgQosFactory(global()).readObject(sent.toXml()));

    // A char travels under the type name 'byte', and a string is marked by an empty type, not by a
    // name of its own.
    const std::pair<const char *, const char *> types[] = {
        {"bool", "boolean"}, {"char", "byte"},     {"int", "int"}, {"long", "long"},
        {"float", "float"},  {"double", "double"}, {"string", ""}, {"bytes", "byte[]"}};
    for (const auto &[name, type] : types)
        EXPECT_EQ(received.getClientProperties().at(name).getType(), type) << name;
    // In these checks the default differs from the expected value, so a property that got lost on
    // the way cannot pass unnoticed.
    EXPECT_EQ(received.getClientPropertyValue("bool", false), true);
    EXPECT_EQ(received.getClientPropertyValue("char", ' '), '&');
    EXPECT_EQ(received.getClientPropertyValue("int", 0), std::numeric_limits<int>::min());
    EXPECT_EQ(received.getClientPropertyValue("long", 0L), std::numeric_limits<long>::max());
    EXPECT_EQ(received.getClientPropertyValue("float", 0.0F), closeToOne);
    EXPECT_EQ(received.getClientPropertyValue("double", 0.0), 0.1 + 0.2);
    EXPECT_EQ(received.getClientPropertyValue("string", std::string()), "two  words\tand <more>");
    EXPECT_EQ(received.getClientPropertyValue("bytes", Bytes()), (Bytes{0, '<', 255}));
}

// As no element says volatile, the reader has to recover the flag from life time 0 together with
// forceDestroy false.
TEST_F(MsgQosTest, AVolatileMessageStaysVolatileWhenItIsReadBack)
{
    PublishQos qos(global());
    qos.setVolatile(true);
    const MsgQosData stored = MsgQosFactory(global()).readObject(qos.toXml());
    EXPECT_TRUE(stored.isVolatile());
    EXPECT_EQ(stored.toXml(), qos.toXml());
}

// Writes, parses and writes again, and expects the same text both times. Comparing text covers
// exactly what toXml puts out, without a getter check for each setting.
TEST_F(MsgQosTest, APublishQosReadsBackAsItWasWritten)
{
    configure({{"isSubscribable", "true"}});
    const struct {
        const char *name;
        std::function<void(MsgQosData &)> change;
    } cases[] = {
        {"defaults", [](auto &) {}},
        {"topic settings",
         [&](auto &q) {
             // Here the topic carries a store and a history, in the next case a history alone, so
             // the reader must cope with either.
             TopicProperty topic(global());
             topic.setReadonly(true);
             topic.setDestroyDelay(-1);
             topic.getHistoryQueueProperty();
             storage::MsgUnitStoreProperty store(global());
             store.setMaxEntries(7);
             store.setType("RAM");
             topic.setMsgUnitStoreProperty(store);
             q.setTopicProperty(topic);
         }},
        {"a history alone",
         [&](auto &q) {
             TopicProperty topic(global());
             storage::HistoryQueueProperty history(global());
             // Zero has to survive as a value and must not be taken for a limit that was never
             // set.
             history.setMaxEntries(0);
             topic.setHistoryQueueProperty(history);
             q.setTopicProperty(topic);
         }},
        {"flags", [](auto &q) { q.setSubscribable(false), q.setForceDestroy(true); }},
        {"flags at their defaults",
         [](auto &q) {
             q.setSubscribable(true), q.setForceDestroy(false), q.setForceUpdate(true);
         }},
        {"volatile", [](auto &q) { q.setVolatile(true); }},
        {"everything else",
         [&](auto &q) {
             q.setPriority(util::HIGH_PRIORITY);
             q.setPersistent(true);
             q.setLifeTime(60000);
             q.addDestination(Destination(global(), "joe/1", "EXACT", true));
             q.addDestination(Destination(global(), "ann", "EXACT", false));
             // The value contains the end mark of a CDATA section, which would close such a
             // section too early.
             q.addClientProperty("blob", std::string("a<b]]>"));
             q.addClientProperty("n", 3);
             // A double cannot hold this number exactly, so the final 2 would get lost if the
             // reader or writer passed it through one.
             q.setRcvTimestamp(1007764305862000002);
             q.setQueueIndex(1);
             q.setQueueSize(4);
             q.setRedeliver(2);
             q.setSubscriptionId("__subId:3");
         }},
    };
    // One factory serves all cases, so anything it kept from an earlier message would turn up in
    // the text of a later one.
    MsgQosFactory factory(global());
    for (const auto &c : cases) {
        MsgQosData qos(global());
        c.change(qos);
        const std::string written = qos.toXml("");
        EXPECT_EQ(factory.readObject(written).toXml(""), written) << c.name;
    }
    // Checked once for the whole loop: the reader must find nothing to complain about in what the
    // writer produces.
    EXPECT_EQ(takeProblems(), "");
}

// The attributes of the persistence element configure the message store, and a nested queue
// relating to 'history' configures the history. The unknown element is skipped without ending the
// persistence block, and the priority behind it is still read.
TEST_F(MsgQosTest, ReadsTheStoreAndHistorySettingsOfTheTopic)
{
    const MsgQosData qos = read("<persistence maxEntries='5'><unknown/>"
                                "<queue relating='history' maxEntries='7'/></persistence>"
                                "<priority>1</priority>");
    const TopicProperty topic = qos.getTopicProperty();
    EXPECT_EQ(topic.getMsgUnitStoreProperty().getMaxEntries(), 5);
    // The input names no relating attribute, so this value is the default.
    EXPECT_EQ(topic.getMsgUnitStoreProperty().getRelating(), "msgUnitStore");
    EXPECT_EQ(topic.getHistoryQueueProperty().getMaxEntries(), 7);
    EXPECT_EQ(qos.getPriority(), 1);

    EXPECT_FALSE(read("<persistence><queue relating='subject'/></persistence>")
                     .getTopicProperty()
                     .hasHistoryQueueProperty());
    // Taking the problems here also empties the log, so the check further down sees the second
    // message alone.
    EXPECT_EQ(takeProblems(), "ERROR Ignoring unknown <queue relating='subject'/> configuration\n");
    EXPECT_FALSE(read("<topic><queue relating='subject'/></topic>")
                     .getTopicProperty()
                     .hasHistoryQueueProperty());
    EXPECT_EQ(takeProblems(),
              "ERROR Ignoring unknown <topic><queue relating='subject'/> configuration\n");
}

TEST_F(MsgQosTest, TheReaderLogsWhatItCannotUse)
{
    configure({{"message.maxLifeTime", "9"}});
    // In each case the reader logs a problem and carries on. The last column shows what is left: a
    // default (life time 9 from the configuration, EXACT, stratum 0), an element left out, or, for
    // the deprecated readonly element, the setting applied all the same.
    const struct {
        const char *content;
        const char *problem;
        const char *written;
    } cases[] = {
        {"<expiration/>", "WARN QoS <expiration> misses lifeTime attribute, setting default of 9",
         "lifeTime='9'"},
        {"<destination queryType='REGEX'>joe</destination>",
         "ERROR Sorry, destination queryType='REGEX' is not supported", "queryType='EXACT'"},
        {"<node id='a'/>", "ERROR Ignoring <node>, it is not inside <route>",
         "<route>\n  </route>"},
        {"<route><node stratum='1'/><node/></route>",
         "ERROR QoS <route><node> misses id attribute, ignoring node", "<route>\n  </route>"},
        {"<route><node id='a'/></route>", "WARN QoS <route><node> misses stratum attribute",
         "<node id='a' stratum='0' timestamp='0'"},
        {"<readonly/>", "ERROR <qos><readonly/></qos> is deprecated", "<topic readonly='true'>"},
    };
    for (const auto &c : cases) {
        // Reading has to come first because it produces the log that the next line takes.
        EXPECT_THAT(read(c.content).toXml(), HasSubstr(c.written));
        // Compares the beginning alone, as a case may log more than one line: the route with two
        // nodes lacking an id gives cause for two.
        EXPECT_THAT(takeProblems(), ::testing::StartsWith(c.problem));
    }
}

// A single factory reads all these inputs. In the first two refused ones a valid priority or
// persistent element stands before the bad one, so values may already be stored when the exception
// is thrown, and the next message must not inherit them.
TEST_F(MsgQosTest, AnOddUpdateDoesNotSpoilTheNext)
{
    MsgQosFactory factory(global());
    for (const char *refused : {"<qos><priority>1</priority><sender/></qos>",
                                "<qos><persistent/><rcvTimestamp nanos='soon'/></qos>",
                                "<qos><route><node id='/x'/></route></qos>",
                                "<qos><destination>joe/x</destination></qos>"}) {
        EXPECT_THROW(factory.readObject(refused), QuarvelException) << refused;
        // An empty string counts as a message with all values at their defaults.
        EXPECT_EQ(factory.readObject("").toXml(), DEFAULT_XML);
    }
    // Ignored without an exception: a root element other than qos together with its content, and
    // numbers that cannot be parsed.
    for (const char *ignored : {"<other><clientProperty name='a'/><destination/><node/></other>",
                                "<qos><priority>x</priority><redeliver>x</redeliver></qos>"})
        EXPECT_EQ(factory.readObject(ignored).toXml(), DEFAULT_XML) << ignored;

    const MsgQosData nested =
        read("<clientProperty name='outer'><clientProperty name='a'/></clientProperty>");
    // A property nested in another one must not add a second entry.
    EXPECT_EQ(nested.getClientProperties().size(), 1U);
}

// With its '/node/' prefix taken off, '/node//heron' still begins with a slash, so it is refused
// like '/x'. The reader reports this under a user error code, whereas NodeId on its own uses an
// internal one.
TEST_F(MsgQosTest, RefusesARouteNodeIdThatIsAPathAsTheSendersFault)
{
    MsgQosFactory factory(global());
    for (const char *id : {"/x", "/node//heron"}) {
        SCOPED_TRACE(id);
        const QuarvelException e = failureOf([&] {
            factory.readObject(std::string("<qos><route><node id='") + id + "'/></route></qos>");
        });
        EXPECT_EQ(e.getErrorCodeStr(), "user.illegalArgument");
        EXPECT_THAT(e.getEmbeddedMessage(), HasSubstr("may not start with a '/'"));
    }
}

// The remaining life is receive time plus life time minus now. Received an hour ago with three
// hours to live, a message has just under two hours left, as the clock runs on during the test;
// hence a range instead of an exact value. Life times of -1 and 2147483647 are both expected to
// give -1 and never expire here.
TEST_F(MsgQosTest, CountsTheRemainingLifeFromTheReceiveTime)
{
    constexpr long hour = 3600000;
    const std::int64_t now = util::TimestampFactory::getInstance().getTimestamp();
    // Life times count in milliseconds and timestamps in nanoseconds, hence the factor.
    const std::int64_t anHourAgo = now - hour * util::Constants::MILLION;
    // The smallest receive time is there for the arithmetic: now minus that value does not fit
    // into 64 bits, yet the message has to come out as expired.
    const struct {
        long lifeTime;
        std::int64_t received;
        long atLeast, atMost;
        bool expired;
    } cases[] = {
        {-1, anHourAgo, -1, -1, false},
        {2147483647, anHourAgo, -1, -1, false},
        {3 * hour, anHourAgo, hour, 2 * hour, false},
        {5000, anHourAgo, 0, 0, true},
        {5000, std::numeric_limits<std::int64_t>::min(), 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lifeTime);
        MsgQosData qos(global());
        qos.setLifeTime(c.lifeTime);
        qos.setRcvTimestamp(c.received);
        EXPECT_GE(qos.getRemainingLife(), c.atLeast);
        EXPECT_LE(qos.getRemainingLife(), c.atMost);
        EXPECT_EQ(qos.isExpired(), c.expired);
        // The attribute is written just for a positive remainder, so neither -1 nor 0 appears in
        // the XML.
        EXPECT_EQ(qos.toXml().find("remainingLife") != std::string::npos, c.atLeast > 0);
    }
}

} // namespace
} // namespace org::quarvel::test
