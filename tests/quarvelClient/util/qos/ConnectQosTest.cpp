/*
 * Builds connect and message QoS objects from settings, setters or texts and compares their XML,
 * mostly by writing, reading and writing again. The central expectation is one default document,
 * from which the expected text of each changed setting is derived by replacing a piece. Other
 * tests cover the order of lists, whose last entry in a text becomes the current one, and the
 * answer of a server. Several check that secrets stay out of logs and errors.
 */
#include "quarvelClient/util/qos/ConnectQosFactory.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"
#include "quarvelClient/util/qos/address/Address.h"
#include "tests/quarvelClient/support/ModelTest.h"

namespace org::quarvel::test {
namespace {

using namespace util::qos;

// The QoS written with unchanged settings. The instance id differs from run to run, so "ID" stands
// in its place. The tests match against exact pieces of this text, such as 'callback' in quotes,
// so a change here can make a replacement below hit another place.
const std::string DEFAULT_XML =
    "\n <qos>"
    "\n  <securityService type=\"htpasswd\" version=\"1.0\">"
    "\n   <![CDATA["
    "\n   <user>tev</user>"
    "\n   <passwd></passwd>"
    "\n   ]]>"
    "\n  </securityService>"
    "\n  <ptp>true</ptp>"
    "\n  <instanceId>ID</instanceId>"
    "\n  <session name='client/tev' timeout='86400000' maxSessions='10' clearSessions='false' "
    "reconnectSameClientOnly='false'/>\n"
    "\n  <!-- QueuePropertyBase -->"
    "\n  <queue relating='connection' storeSwapLevel='1468006' storeSwapBytes='524288' "
    "reloadSwapLevel='629145' reloadSwapBytes='524288'>"
    "\n   <address type='SOCKET' bootstrapHostname='127.0.0.1'>"
    "\n      socket://127.0.0.1:3412"
    "\n   </address>"
    "\n  </queue>"
    "\n  <!-- QueuePropertyBase -->"
    "\n  <queue relating='callback' storeSwapLevel='1468006' storeSwapBytes='524288' "
    "reloadSwapLevel='629145' reloadSwapBytes='524288'>"
    "\n   <callback type='SOCKET' bootstrapHostname='127.0.0.1'>"
    "\n      socket://127.0.0.1:3412"
    "\n   </callback>"
    "\n  </queue>"
    "\n </qos>";

class ConnectQosTest : public ModelTest {
protected:
    // Makes a new factory for each text, so nothing can carry over from one read to the next.
    util::ReferenceHolder<ConnectQosData> read(const std::string &text)
    {
        return ConnectQosFactory(global()).readObject(text);
    }

    // Puts "ID" in place of the changing instance id, so that the result can be compared with
    // DEFAULT_XML.
    std::string written(const ConnectQosData &qos)
    {
        return replaced(qos.toXml(), global().getInstanceId(), "ID");
    }
};

TEST_F(ConnectQosTest, EachPropertyShowsInTheXmlAndIsReadBack)
{
    // Left open, without the closing ">", so that a case can add attributes behind it.
    const std::string address = "<address type='SOCKET' bootstrapHostname='127.0.0.1'";
    const std::string callback = "<callback type='SOCKET' bootstrapHostname='127.0.0.1'";
    const std::string onPort = ">\n      socket://127.0.0.1:";
    const auto append = [](const std::string &to, const std::string &text) {
        return replaced(DEFAULT_XML, to, to + text);
    };
    // A port shows twice, as the attribute bootstrapPort and inside the socket address, and both
    // must agree.
    const auto withPort = [&](const std::string &element, const std::string &port) {
        return replaced(DEFAULT_XML, element + onPort + "3412",
                        element + " bootstrapPort='" + port + "'" + onPort + port);
    };
    // Out-of-range values are raised to their minimum: a ping interval of 5 becomes 10, a delay of
    // -1 becomes 0, and expires 5 becomes 1000. The setting for [heron] does not touch the address
    // made without a node. Swap sizes follow the cache size: 1000 bytes give 700, 250, 300 and
    // 250. The port of the socket plugin beats bootstrapPort. The session name joe/2 also sets the
    // user, joe; the nested replacements change the first "tev" left each time, the user and then
    // the session.
    const std::pair<Settings, std::string> cases[] = {
        {{}, DEFAULT_XML},
        {{{"dispatch/connection/pingInterval", "20000"},
          {"dispatch/connection/pingInterval[heron]", "30000"}},
         append(address, " pingInterval='20000'")},
        {{{"dispatch/connection/pingInterval", "5"}}, append(address, " pingInterval='10'")},
        {{{"dispatch/connection/delay", "-1"}, {"dispatch/connection/retries", "-9"}},
         append(address, " delay='0'")},
        {{{"dispatch/callback/sessionId", "s"}}, append(callback, " sessionId='s'")},
        {{{"bootstrapPort", "8000"}}, withPort(address, "8000")},
        {{{"bootstrapPort", "8000"}, {"dispatch/connection/plugin/socket/port", "7607"}},
         withPort(address, "7607")},
        {{{"dispatch/callback/port", "7611"}}, withPort(callback, "7611")},
        {{{"queue/callback/maxEntries", "5"}}, append("'callback'", " maxEntries='5'")},
        {{{"queue/connection/maxBytesCache", "1000"}},
         replaced(DEFAULT_XML,
                  "storeSwapLevel='1468006' storeSwapBytes='524288' reloadSwapLevel='629145' "
                  "reloadSwapBytes='524288'",
                  "maxBytesCache='1000' storeSwapLevel='700' storeSwapBytes='250' "
                  "reloadSwapLevel='300' reloadSwapBytes='250'")},
        {{{"queue/connection/expires", "5"}},
         append("Bytes='524288' reloadSwapLevel='629145' "
                "reloadSwapBytes='524288'",
                " expires='1000'")},
        {{{"session.timeout", "0"}}, replaced(DEFAULT_XML, "86400000", "0")},
        {{{"session.name", "joe/2"}, {"passwd", "p"}},
         replaced(replaced(append("<passwd>", "p"), "tev", "joe"), "tev", "joe/2")},
        {{{"Security.Client.DefaultPlugin", "ldap,2"}},
         replaced(DEFAULT_XML, "htpasswd\" version=\"1.0", "ldap\" version=\"2")},
    };
    for (const auto &[settings, xml] : cases) {
        reconfigure(settings);
        EXPECT_EQ(written(ConnectQosData(global())), xml);
        // The settings go back to their defaults before the text is read; otherwise the value
        // could come from the settings and hide that the reader missed it in the XML.
        reconfigure({});
        // No replacing is needed here: the text already says "ID", which is read and written like
        // any other instance id.
        EXPECT_EQ(read(xml)->toXml(), xml);
    }
}

TEST_F(ConnectQosTest, AnAddressMadeForAClusterNodeBecomesTheCurrentOne)
{
    configure({{"dispatch/connection/pingInterval[heron]", "30000"}});
    ConnectQosData qos(global());
    // The node name given to the constructor selects the settings marked [heron], so the interval
    // is 30000 although no general one is set.
    qos.setAddress(new address::Address(global(), "", "heron"));
    EXPECT_EQ(qos.getAddress()->getPingInterval(), 30000);
    EXPECT_THAT(qos.toXml(), HasSubstr(" pingInterval='30000'>"));
}

TEST_F(ConnectQosTest, EverySettingSurvivesCopiesAndRoundTrips)
{
    // The password holds "]]>", which would end the CDATA section around the credentials if
    // written as it is, and the user holds a character that XML must escape.
    ConnectQosData qos(global(), "R&D", "a<b&c]]>d", 2);
    qos.setPtp(false);
    qos.setClusterNode(true);
    qos.setRefreshSession(true);
    qos.setDuplicateUpdates(false);
    qos.setReconnected(true);
    qos.setInstanceId("a&b");
    qos.setPersistent(true);
    qos.getSessionQos().setSecretSessionId("s");
    qos.getAddress()->setPtpAllowed(false);
    // The result is dropped on purpose: asking for the reference adds a default one, the empty
    // SOCKET entry expected at the end of the XML.
    qos.getServerRef();
    // A value with "<" is written in base64: the three bytes of "a<b" become YTxi.
    qos.addClientProperty(ClientProperty("k", "a<b"));
    const std::string xml = qos.toXml();
    EXPECT_THAT(xml, HasSubstr("\n  <ptp>false</ptp>"
                               "\n  <clusterNode>true</clusterNode>"
                               "\n  <refreshSession>true</refreshSession>"
                               "\n  <duplicateUpdates>false</duplicateUpdates>"
                               "\n  <reconnected/>"
                               "\n  <instanceId>a&amp;b</instanceId>"
                               "\n  <persistent/>"
                               "\n  <session name='client/R&amp;D/2' "));
    EXPECT_THAT(xml, ::testing::EndsWith(
                         "</queue>\n    <serverRef type='SOCKET'>\n       \n    </serverRef>"
                         "\n  <clientProperty name='k' encoding='base64'>YTxi</clientProperty>"
                         "\n </qos>"));
    // Two round trips, so that a value escaped once too often, or an entry added by reading, would
    // show.
    EXPECT_EQ(read(read(xml)->toXml())->toXml(), xml);

    ConnectQosData copied(qos), assigned(global());
    assigned = qos;
    // The original changes after both copies were made. A copy that shared its session QoS would
    // now write "changed" as well.
    qos.getSessionQos().setSecretSessionId("changed");
    EXPECT_EQ(copied.toXml(), xml);
    EXPECT_EQ(assigned.toXml(), xml);
}

TEST_F(ConnectQosTest, ListsOfSeveralEntriesReadBackInTheirOrder)
{
    ConnectQosData qos(global(), "joe", "", 1);
    // The connection queue made by default gets an address of its own, so that the two queues can
    // be told apart after reading.
    qos.setAddress(new address::Address(global(), "", "heron"));
    qos.getAddress()->setAddress("socket://heron:3412");
    storage::ClientQueueProperty second(global());
    second.setType("RAM");
    second.setAddress(new address::Address(global()));
    second.getCurrentAddress()->setAddress("socket://second:1");
    // The queue added last has to be the current one after reading, which the checks on its type
    // and address confirm.
    qos.addClientQueueProperty(second);
    const std::string xml = qos.toXml();

    const auto stored = read(xml);
    EXPECT_EQ(stored->toXml(), xml);
    EXPECT_EQ(stored->getClientQueueProperty().getType(), "RAM");
    EXPECT_EQ(stored->getAddress()->getRawAddress(), "socket://second:1");

    // B comes later in the text and is therefore the current reference. It must stay so after a
    // round trip, which fails if the writer and the reader disagree about the order.
    const auto withServerRefs = read("<qos><serverRef type='A'>a</serverRef>"
                                     "<serverRef type='B'>b</serverRef></qos>");
    EXPECT_EQ(withServerRefs->getServerRef().getType(), "B");
    EXPECT_EQ(read(withServerRefs->toXml())->toXml(), withServerRefs->toXml());
    EXPECT_EQ(read(withServerRefs->toXml())->getServerRef().getType(), "B");
}

/// The entries of one list of a QoS read from a text, and the QoS written again.
using Listed = std::pair<std::vector<std::string>, std::string>;

// Keeps the order of the list, which is what the test on lists compares.
std::vector<std::string> rawAddresses(const storage::AddressVector &addresses)
{
    std::vector<std::string> raw;
    for (const auto &address : addresses)
        raw.push_back(address->getRawAddress());
    return raw;
}

// This function and the four readers after it share one signature, so that the table of cases can
// hold them as plain function pointers. Each returns the list in the order in which the QoS holds
// it.
Listed historyAddresses(Global &global, const std::string &text)
{
    const MsgQosData qos = MsgQosFactory(global).readObject(text);
    return {rawAddresses(qos.getTopicProperty().getHistoryQueueProperty().getAddresses()),
            qos.toXml()};
}

Listed route(Global &global, const std::string &text)
{
    const MsgQosData qos = MsgQosFactory(global).readObject(text);
    std::vector<std::string> hops;
    // Each hop becomes id and stratum, such as "n0:4", so one comparison covers both the order and
    // the computed strata.
    for (const auto &hop : qos.getRouteNodes())
        hops.push_back(hop.getId() + ":" + std::to_string(hop.getStratum()));
    return {hops, qos.toXml()};
}

Listed serverAddresses(Global &global, const std::string &text)
{
    const auto qos = ConnectQosFactory(global).readObject(text);
    return {rawAddresses(qos->getClientQueueProperty().getAddresses()), qos->toXml()};
}

Listed callbackAddresses(Global &global, const std::string &text)
{
    const auto qos = ConnectQosFactory(global).readObject(text);
    return {rawAddresses(qos->getSessionCbQueueProperty().getCallbackAddresses()), qos->toXml()};
}

Listed serverRefs(Global &global, const std::string &text)
{
    const auto qos = ConnectQosFactory(global).readObject(text);
    std::vector<std::string> refs;
    // Type and address together show that an entry keeps its own type when the order is turned
    // round.
    for (const auto &ref : qos->getServerReferences())
        refs.push_back(ref.getType() + ":" + ref.getAddress());
    return {refs, qos->toXml()};
}

TEST_F(ConnectQosTest, ListsReadLastEntryFirstAndRouteStrataDownToTheLastHop)
{
    // Reading puts each new entry in front, so a0, a1, a2 are held as a2, a1, a0. A route keeps
    // its order, but its strata are counted anew from the last hop: with n2 at 2, n1 gets 3 and n0
    // gets 4, whatever the text said. A last stratum below 0 counts as 0, so -3 gives 2, 1, 0.
    const struct {
        const char *name;
        Listed (*read)(Global &, const std::string &);
        const char *text;
        std::vector<std::string> listed;
    } cases[] = {
        {"addresses of a message",
         historyAddresses,
         "<qos><topic><queue relating='history'><address>a0</address><address>a1</address>"
         "<address>a2</address></queue></topic></qos>",
         {"a2", "a1", "a0"}},
        {"server addresses",
         serverAddresses,
         "<qos><queue relating='connection'><address>a0</address><address>a1</address>"
         "<address>a2</address></queue></qos>",
         {"a2", "a1", "a0"}},
        {"callback addresses",
         callbackAddresses,
         "<qos><queue relating='callback'><callback>c0</callback><callback>c1</callback>"
         "<callback>c2</callback></queue></qos>",
         {"c2", "c1", "c0"}},
        {"server references",
         serverRefs,
         "<qos><serverRef type='T0'>r0</serverRef><serverRef type='T1'>r1</serverRef>"
         "<serverRef type='T2'>r2</serverRef></qos>",
         {"T2:r2", "T1:r1", "T0:r0"}},
        {"route",
         route,
         "<qos><route><node id='n0' stratum='9' timestamp='1'/><node id='n1' stratum='0' "
         "timestamp='1'/><node id='n2' stratum='2' timestamp='1'/></route></qos>",
         {"n0:4", "n1:3", "n2:2"}},
        {"route ending below stratum 0",
         route,
         "<qos><route><node id='n0' stratum='7' timestamp='1'/><node id='n1' stratum='7' "
         "timestamp='1'/><node id='n2' stratum='-3' timestamp='1'/></route></qos>",
         {"n0:2", "n1:1", "n2:0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [listed, written] = c.read(global(), c.text);
        EXPECT_EQ(listed, c.listed);
        // The written text is read once more. As reading turns a list round, writing has to turn
        // it back, or the entries would change places with each round trip.
        const auto [listedAgain, writtenAgain] = c.read(global(), written);
        EXPECT_EQ(listedAgain, c.listed);
        EXPECT_EQ(writtenAgain, written);
    }
    EXPECT_EQ(takeProblems(), "");
}

TEST_F(ConnectQosTest, ReadsTheAnswerOfAServer)
{
    // The text mixes the forms a reader has to cope with: an empty <ptp/>, a flag with its value
    // as text, an address with an element inside, a queue relating to 'subject' and a client
    // property given twice.
    const auto qos = read(R"(
      <qos>
        <securityService type="htpasswd" version="1.0"><![CDATA[
          <user>joe</user>
          <passwd>s3cret</passwd>
        ]]></securityService>
        <ptp/>
        <session name='/node/heron/client/joe/-3' timeout='1000' sessionId='sessionId:s3cret'/>
        <reconnected>true</reconnected>
        <queue relating='connection' maxEntries='5'>
          <address type='SOCKET'>socket://a:1</address>
          <address type='SOCKET'>socket://b:2<ptp>false</ptp></address>
        </queue>
        <queue relating='subject' type='RAM'>
          <callback type='SOCKET'>socket://c:3</callback>
          <callback type='SOCKET' sessionId='s3cret'>socket://d:4</callback>
        </queue>
        <serverRef type='XMLRPC'>http://a/?x&amp;y</serverRef>
        <serverRef>http://b</serverRef>
        <clientProperty name='k' type='int'>1</clientProperty>
        <clientProperty name='k'>dropped</clientProperty>
      </qos>)");
    EXPECT_EQ(takeProblems(), "");
    EXPECT_EQ(qos->getSecurityQos().getUserId(), "joe");
    // The user id of the QoS is the full session name, while the security part above keeps the
    // plain login name.
    EXPECT_EQ(qos->getUserId(), "/node/heron/client/joe/-3");
    EXPECT_EQ(qos->getSecretSessionId(), "sessionId:s3cret");
    // An empty element counts as true.
    EXPECT_TRUE(qos->getPtp());
    EXPECT_TRUE(qos->isReconnected());
    EXPECT_EQ(qos->getClientQueueProperty().getMaxEntries(), 5);
    // The later of two addresses is the current one, and the nested <ptp> adds nothing to its
    // text.
    EXPECT_EQ(qos->getAddress()->getRawAddress(), "socket://b:2");
    EXPECT_EQ(qos->getCbAddress()->getRawAddress(), "socket://d:4");
    // The callbacks of the 'subject' queue are found in the session callback queue, with both
    // entries kept.
    EXPECT_EQ(qos->getSessionCbQueueProperty().getCallbackAddresses().size(), 2U);
    EXPECT_EQ(qos->getCallbackType(), "RAM");
    ASSERT_EQ(qos->getServerReferences().size(), 2U);
    EXPECT_EQ(qos->getServerRef().toXml(),
              "\n   <serverRef type='XMLRPC'>\n      http://b\n   </serverRef>");
    EXPECT_EQ(qos->getServerReferences()[1].getAddress(), "http://a/?x&y");
    // The first property of a name wins; the second "k" is ignored.
    EXPECT_EQ(qos->getClientProperties().at("k").getStringValue(), "1");
    // The text holds the secret as a password and in two session ids, and reading it must write
    // none of them to the log.
    EXPECT_THAT(wholeLog(), Not(HasSubstr("s3cret")));
}

TEST_F(ConnectQosTest, FurtherConnectionQueuesGoInFront)
{
    // The queue of type B, read last, becomes the current one, while A stays in the list and is
    // still written. Neither queue names an address, and reading must not add one.
    const auto qos = read("<qos><queue relating='connection' type='A'/>"
                          "<queue relating='connection' type='B'/></qos>");
    EXPECT_EQ(qos->getClientQueueProperty().getType(), "B");
    EXPECT_THAT(qos->toXml(), HasSubstr("type='A'"));
    EXPECT_THAT(qos->toXml(), Not(HasSubstr("<address")));
}

TEST_F(ConnectQosTest, WhatATextLeavesOutKeepsItsDefault)
{
    // One factory reads all these texts, so a value left from the first, such as its session id,
    // would show in the later results.
    ConnectQosFactory factory(global());
    const auto earlier = factory.readObject("<qos><session name='joe' sessionId='s'/></qos>");
    // Empty text gives the defaults, and so does a document with another root, even if elements of
    // a QoS stand inside it.
    for (const char *text : {"<qos/>", "", "<x><clientProperty/><session name='a'/><qos/></x>"})
        EXPECT_EQ(written(*factory.readObject(text)), DEFAULT_XML) << text;
    // The later reads must not reach back into an object already handed out.
    EXPECT_EQ(earlier->getSecretSessionId(), "s");

    // A bare <session> as the root is refused, and the error must not quote the session id it
    // carries.
    const auto e = failureOf([&] { factory.readObject("<session sessionId='s3cret'/>"); });
    EXPECT_EQ(e.getErrorCodeStr(), "user.illegalArgument");
    EXPECT_THAT(e.toXml(), Not(HasSubstr("s3cret")));
}

TEST_F(ConnectQosTest, AnUnreadableEchoOfTheCredentialsDoesNotUndoTheLogin)
{
    // Each echo breaks the credentials in another way: stray markup characters, a missing end tag,
    // escaped text or plain child elements. The outer document stays well-formed, so the session
    // id and the plugin type around them must still arrive.
    for (const std::string echo : {
             "<![CDATA[<user>joe</user><passwd>a<s3cret&</passwd>]]>",
             "&lt;user&gt;joe&lt;/user&gt;&lt;passwd&gt;&amp;s3cret;&lt;/passwd&gt;",
             "<![CDATA[<user>joe</user><passwd>&s3cret;]]>",
             "<user>joe</user><passwd>&lt;s3cret</passwd>",
         }) {
        const auto qos = read("<qos><securityService type='ldap'>" + echo +
                              "</securityService><session name='joe/1' sessionId='id'/></qos>");
        EXPECT_EQ(qos->getSecretSessionId(), "id") << echo;
        EXPECT_EQ(qos->getSecurityQos().getPluginType(), "ldap");
    }
    // Checked after all the echoes, because a report about unreadable credentials could easily
    // quote them.
    EXPECT_THAT(wholeLog(), Not(HasSubstr("s3cret")));
}

TEST_F(ConnectQosTest, TheLogFormLeavesTheSecretsOut)
{
    // The secrets contain the very characters that end them in XML: "</passwd>" and "]]>" in the
    // password and a quote in the session id. Masking done by searching the written text would
    // stop there and let the rest through.
    ConnectQosData qos(global(), "joe", "</passwd>s3cret]]>");
    qos.getSessionQos().setSecretSessionId("' s3cret");
    qos.getCbAddress()->setSecretSessionId("s3cret");
    // Taken before the secrets are overwritten below.
    const std::string logged = qos.toLogXml();

    qos.getSecurityQos().setCredential("***");
    qos.getSessionQos().setSecretSessionId("***");
    qos.getCbAddress()->setSecretSessionId("***");
    // The log form has to equal the full form of a QoS whose three secrets are "***", so nothing
    // else may be left out or altered.
    EXPECT_EQ(logged, qos.toXml());
}

} // namespace
} // namespace org::quarvel::test
