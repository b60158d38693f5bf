#include "quarvelClient/util/qos/address/Address.h"

#include "quarvelClient/util/qos/address/AddressFactory.h"
#include "quarvelClient/util/qos/address/CallbackAddress.h"
#include "tests/quarvelClient/support/ModelTest.h"

namespace org::quarvel::test {
namespace {

using namespace util::qos::address;

const std::string DEFAULT_XML = "\n <address type='SOCKET' bootstrapHostname='127.0.0.1'>"
                                "\n    socket://127.0.0.1:3412"
                                "\n </address>";

class AddressTest : public ModelTest {
protected:
    template <class Kind = Address>
    AddressBaseRef read(const std::string &text)
    {
        return AddressFactory(global()).readAddress(text, new Kind(global()));
    }
};

TEST_F(AddressTest, EachChangeShowsInTheXmlAndIsReadBack)
{
    const auto attribute = [](const std::string &text) {
        return replaced(DEFAULT_XML, "'>", "' " + text + ">");
    };
    const auto child = [](const std::string &text) {
        return replaced(DEFAULT_XML, ":3412", ":3412\n  " + text);
    };
    const struct {
        void (*change)(Address &);
        std::string xml;
    } cases[] = {
        {[](Address &) {}, DEFAULT_XML},
        {[](Address &a) { a.setType("XMLRPC"); },
         replaced(replaced(DEFAULT_XML, "SOCKET", "XMLRPC"), "socket:", "http:")},
        {[](Address &a) { a.setVersion("2"); },
         replaced(DEFAULT_XML, " boot", " version='2' boot")},
        {[](Address &a) { a.setPort(0); }, replaced(attribute("bootstrapPort='0'"), ":3412", "")},
        {[](Address &a) { a.setAddress("http://h/?a&b"); },
         replaced(DEFAULT_XML, "socket://127.0.0.1:3412", "http://h/?a&amp;b")},
        {[](Address &a) { a.setSecretSessionId("s'"); }, attribute("sessionId='s&apos;'")},
        {[](Address &a) { a.setPingInterval(0); }, attribute("pingInterval='0'")},
        {[](Address &a) { a.setRetries(3); }, attribute("retries='3'")},
        {[](Address &a) { a.setDelay(0); }, attribute("delay='0'")},
        {[](Address &a) { a.setOneway(true); }, attribute("oneway='true'")},
        {[](Address &a) { a.setDispatcherActive(false); }, attribute("dispatcherActive='false'")},
        {[](Address &a) { a.setDispatchPlugin("P,1"); }, attribute("dispatchPlugin='P,1'")},
        {[](Address &a) { a.setCollectTime(200); }, child("<burstMode collectTime='200'/>")},
        {[](Address &a) { a.setBurstModeMaxEntries(-1); }, child("<burstMode maxEntries='-1'/>")},
        {[](Address &a) { a.setBurstModeMaxBytes(9); }, child("<burstMode maxBytes='9'/>")},
        {[](Address &a) { a.setCompressType("zip"); }, child("<compress type='zip' minSize='0'/>")},
        {[](Address &a) { a.setPtpAllowed(false); }, child("<ptp>false</ptp>")},
        {[](Address &a) { a.addAttribute(util::qos::ClientProperty("k", "a<b")); },
         child("<attribute name='k' encoding='base64'>YTxi</attribute>")},
    };
    for (const auto &c : cases) {
        Address address(global());
        c.change(address);
        EXPECT_EQ(address.toXml(), c.xml);
        EXPECT_EQ(Address(address).toXml(), c.xml);
        EXPECT_EQ(read(c.xml)->toXml(), c.xml);
    }
}

TEST_F(AddressTest, SettersCorrectValuesOutOfRange)
{
    Address a(global());
    const struct {
        void (AddressBase::*set)(long);
        long (AddressBase::*get)() const;
        long given, stored;
        const char *problems;
    } cases[] = {
        {&Address::setPingInterval, &Address::getPingInterval, -3, 0, ""},
        {&Address::setPingInterval, &Address::getPingInterval, 10, 10, ""},
        {&Address::setPingInterval, &Address::getPingInterval, 9, 10,
         "WARN pingInterval=9 msec is too short, setting it to 10 millis\n"},
        {&Address::setDelay, &Address::getDelay, -1, 0, ""},
        {&Address::setDelay, &Address::getDelay, 1L << 32, 2147483647, ""},
        {&Address::setCollectTime, &Address::getCollectTime, -1, 0, ""},
        {&Address::setBurstModeMaxBytes, &Address::getBurstModeMaxBytes, -9, -1, ""},
    };
    for (const auto &c : cases) {
        (a.*c.set)(c.given);
        EXPECT_EQ((a.*c.get)(), c.stored) << c.given;
        EXPECT_EQ(takeProblems(), c.problems);
    }

    a.setRetries(-7);
    EXPECT_EQ(a.getRetries(), -1);
    a.setBurstModeMaxEntries(0);
    EXPECT_EQ(a.getBurstModeMaxEntries(), 0);
    EXPECT_THAT(takeProblems(), HasSubstr("WARN <burstMode maxEntries='0'> is not supported"));
    a.setBurstModeMaxEntries(-5);
    EXPECT_EQ(a.getBurstModeMaxEntries(), 1);
}

TEST_F(AddressTest, ReadsEveryPropertyAndPrefersThoseOfItsNode)
{
    const Settings settings = {
        {"protocol", "XMLRPC"},
        {"port", "9"},
        {"burstMode/collectTime", "1"},
        {"burstMode/maxEntries", "2"},
        {"burstMode/maxBytes", "3"},
        {"pingInterval", "40"},
        {"retries", "5"},
        {"delay", "6"},
        {"oneway", "true"},
        {"dispatcherActive", "false"},
        {"compress.type", "zip"},
        {"compress.minSize", "7"},
        {"ptpAllowed", "false"},
        {"useForSubjectQueue", "false"},
        {"sessionId", "s"},
        {"DispatchPlugin/defaultPlugin", "P"},
    };
    const std::string expected =
        "\n <callback type='XMLRPC' bootstrapHostname='127.0.0.1' bootstrapPort='9' sessionId='s' "
        "pingInterval='40' retries='5' delay='6' oneway='true' dispatcherActive='false' "
        "useForSubjectQueue='false' dispatchPlugin='P'>"
        "\n    http://127.0.0.1:9"
        "\n  <burstMode collectTime='1' maxEntries='2' maxBytes='3'/>"
        "\n  <compress type='zip' minSize='7'/>"
        "\n  <ptp>false</ptp>"
        "\n </callback>";

    for (const auto &[name, value] : settings)
        configure({{"dispatch/callback/" + name + "[heron]", value}});
    EXPECT_EQ(CallbackAddress(global(), "", "heron").toXml(), expected);
    EXPECT_EQ(CallbackAddress(global()).toXml(),
              replaced(replaced(DEFAULT_XML, "address", "callback"), "address", "callback"));
    EXPECT_EQ(read<CallbackAddress>(expected)->toXml(), expected);

    for (const auto &[name, value] : settings)
        configure({{"dispatch/callback/" + name, value}});
    EXPECT_EQ(CallbackAddress(global(), "", "other").toXml(), expected);
    EXPECT_EQ(Address(global()).toXml(), DEFAULT_XML);
}

TEST_F(AddressTest, TheMostSpecificKeyGivesHostAndPort)
{
    // Each row adds to those before it.
    const struct {
        const char *key, *value, *rawAddress;
    } steps[] = {
        {"dispatch/connection/port", "1", "socket://127.0.0.1:3412"},
        {"bootstrapPort", "8000", "socket://127.0.0.1:8000"},
        {"bootstrapHostname", "boot", "socket://boot:8000"},
        {"dispatch/connection/port[heron]", "8001", "socket://boot:8001"},
        {"dispatch/connection/plugin/socket/port", "7000", "socket://boot:7000"},
        {"dispatch/connection/plugin/socket/hostname", "plugin", "socket://plugin:7000"},
        {"protocol", "XMLRPC", "http://boot:8001"},
        {"dispatch/connection/plugin/xmlrpc/port", "80", "http://boot:80"},
        {"dispatch/connection/protocol", "SOCKET", "socket://plugin:7000"},
    };
    for (const auto &step : steps) {
        configure({{step.key, step.value}});
        const Address address(global(), "", "heron");
        EXPECT_EQ(address.getRawAddress(), step.rawAddress) << step.key;
        EXPECT_FALSE(address.isHardcodedHostname());
    }
    EXPECT_EQ(Address(global(), "IOR").getType(), "IOR");
}

TEST_F(AddressTest, SummarisesTheFailsafeSettings)
{
    configure({{"queue/connection/maxEntries[heron]", "5"}});
    const std::string base = "type=SOCKET oneway=false burstMode.collectTime=0";
    Address address(global(), "", "heron");
    EXPECT_EQ(address.getSettings(),
              base + " delay=5000 retries=-1 maxEntries=5 pingInterval=10000");
    address.setDelay(0);
    EXPECT_EQ(address.getSettings(), base);
    EXPECT_EQ(Address(global()).getMaxEntries(), 10000);
}

TEST_F(AddressTest, AGivenRawAddressHoldsUntilHostOrPortChange)
{
    Address address(global());
    address.setHostname("");
    address.setAddress("socket://given:1");
    EXPECT_THAT(address.toXml(), HasSubstr("socket://given:1"));
    EXPECT_TRUE(address.isSameAddress(Address(global()))); // by host and port

    address.setPort(2);
    EXPECT_EQ(address.getRawAddress(), "socket://127.0.0.1:2");
    EXPECT_FALSE(address.isSameAddress(Address(global())));
    address.setHostname("other");
    EXPECT_EQ(address.getRawAddress(), "socket://other:2");
}

TEST_F(AddressTest, TheReaderLogsWhatItCannotUse)
{
    const std::pair<const char *, const char *> cases[] = {
        {"<address colour='red'/>", "WARN Ignoring unknown attribute colour in address section.\n"},
        {"<address type=''/>", "ERROR Missing 'address' attribute 'type' in QoS\n"},
        {"<address><burstMode x='1'/></address>",
         "WARN Missing attributes in login-qos <burstMode>\n"},
        {"<address><compress minSize='1'/></address>",
         "ERROR Missing 'type' attribute in qos <compress>\n"},
        {"<address><unknown>text<deeper/></unknown><ptp/></address>", ""},
    };
    for (const auto &[text, problems] : cases) {
        EXPECT_EQ(read(text)->toXml(), DEFAULT_XML) << text;
        EXPECT_EQ(takeProblems(), problems);
    }
    EXPECT_EQ(read("<address delay='soon'/>")->getDelay(), 0);
}

TEST_F(AddressTest, ReadsNestedAndRepeatedAttributes)
{
    const auto address = read("<address><attribute name='outer'><attribute name='a'>first"
                              "</attribute></attribute><attribute name='a'>second</attribute>"
                              "</address>");
    EXPECT_EQ(address->dumpAttributes(""), "\n <attribute name='a'>first</attribute>");
}

} // namespace
} // namespace org::quarvel::test
