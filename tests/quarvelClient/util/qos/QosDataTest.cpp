/*
 * Checks the building blocks below the message QoS: typed client properties, the route, node ids,
 * the sender and the disconnect QoS. A ClientProperty takes its type name from the C++ value and
 * stores either text or base64; QosData keeps such properties by name and converts them back to
 * the type the caller asks for. Most checks compare the exact XML or the raw stored value, and the
 * round trip helper tests a property both alone and inside a QoS. Messages that go to the console
 * are caught with captureConsole.
 */
#include "quarvelClient/util/qos/QosData.h"

#include "quarvelClient/util/qos/DisconnectQos.h"
#include "tests/quarvelClient/support/Console.h"
#include "tests/quarvelClient/support/ModelTest.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace org::quarvel::test {
namespace {

using namespace util::qos;
using util::cluster::NodeId;
using util::cluster::RouteInfo;
using Bytes = std::vector<unsigned char>;

TEST(ClientPropertyTest, EncodesWhatCannotTravelAsText)
{
    // A greater-than sign is escaped, but a less-than sign, an ampersand, a CDATA end mark or a
    // control character such as 0x1b switches the value to base64: 'a<b' becomes 'YTxi'. Type
    // byte[] or an explicit encoding does so even for 'abc'. The value with a zero byte needs its
    // length of 3, or the string would end at the zero.
    const struct {
        std::string value;
        const char *type;
        const char *encoding;
        const char *xml;
    } cases[] = {
        {"", "", "", "/>"},
        {"it's \"ok\"\t\xe4", "", "", ">it's \"ok\"\t\xe4</p>"},
        {"a>b", "", "", ">a&gt;b</p>"},
        {"a<b", "", "", " encoding='base64'>YTxi</p>"},
        {"a&b", "", "", " encoding='base64'>YSZi</p>"},
        {"]]>", "", "", " encoding='base64'>XV0+</p>"},
        {"a\x1b", "", "", " encoding='base64'>YRs=</p>"},
        {std::string("a\0b", 3), "", "", " encoding='base64'>YQBi</p>"},
        {"abc", "byte[]", "", " type='byte[]' encoding='base64'>YWJj</p>"},
        {"abc", "", "base64", " encoding='base64'>YWJj</p>"},
    };
    for (const auto &c : cases) {
        const ClientProperty property("n", c.value, c.type, c.encoding);
        EXPECT_EQ(property.toXml("", false, "p"), std::string("\n <p name='n'") + c.xml);
        // Both getters return the original value, whether it is stored as text or as base64.
        EXPECT_EQ(property.getStringValue(), c.value);
        EXPECT_EQ(property.getValue(), Bytes(c.value.begin(), c.value.end()));
    }
}

TEST(ClientPropertyTest, DerivesTheTypeFromTheValue)
{
    char buffer[20] = "text";
    // Passed as a pointer, these bytes end at the zero, so just 'ab' is encoded, giving 'YWI='. A
    // vector knows its size and keeps its zeros.
    const unsigned char bytes[] = {'a', 'b', 0};
    // A type name given by the caller wins over the derived one, as with 7 and 'short'. A null
    // pointer gives an empty text.
    const struct {
        ClientProperty property;
        const char *type;
        const char *raw;
    } cases[] = {
        {{"n", "a literal of any length", "", "", ""}, "", "a literal of any length"},
        {{"n", buffer}, "", "text"},
        {{"n", static_cast<const char *>(nullptr)}, "", ""},
        {{"n", true}, "boolean", "true"},
        {{"n", 'c'}, "byte", "c"},
        {{"n", short{-3}}, "short", "-3"},
        {{"n", 7}, "int", "7"},
        {{"n", 12L}, "long", "12"},
        {{"n", 1LL << 40}, "long", "1099511627776"},
        {{"n", 1.5F}, "float", "1.5"},
        {{"n", 0.25}, "double", "0.25"},
        {{"n", 7, "short"}, "short", "7"},
        {{"n", &bytes[0]}, "byte[]", "YWI="},
        {{"n", Bytes{0, 255}}, "byte[]", "AP8="},
        {{"n", Bytes{'a'}, "image"}, "image", "YQ=="},
        {{"n", std::vector<char>{0, 1}}, "byte[]", "AAE="},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.property.getValueRaw(), c.raw);
        EXPECT_EQ(c.property.getType(), c.type) << c.raw;
    }

    // Kept apart from the table because an unsigned int has no type name here: the property
    // becomes a blob and says so on the error stream.
    EXPECT_THAT(captureConsole([] { EXPECT_EQ(ClientProperty("n", 7U).getType(), "byte[]"); }).err,
                HasSubstr("is unknown, we handle it as a blob"));
}

TEST(ClientPropertyTest, SetValueEncodesAndSetValueRawDoesNot)
{
    ClientProperty property("a'b", "x");
    property.setCharset("UTF-8");
    // Stored untouched and without an encoding, so the ampersand is merely escaped on writing. The
    // setValue call below encodes the same text as 'YSZi'.
    property.setValueRaw("a&b");
    const std::string start = "\n <clientProperty name='a&apos;b' ";
    EXPECT_EQ(property.toXml(), start + "charset='UTF-8'>a&amp;b</clientProperty>");
    property.setValue("a&b");
    EXPECT_EQ(property.getValueRaw(), "YSZi");
    // The encoding attribute stays although true makes toXml write the decoded value.
    EXPECT_EQ(property.toXml("", true),
              start + "encoding='base64' charset='UTF-8'>a&b</clientProperty>");
}

using QosDataTest = ModelTest;

TEST_F(QosDataTest, ReadsClientPropertiesByType)
{
    QosData qos(global());
    qos.addClientProperty("number", 12L);
    // Adding a name a second time has no effect; the first value, 12, stays.
    qos.addClientProperty("number", 13L);
    qos.addClientProperty("text", "a<b");
    qos.addClientProperty("blob", Bytes{'4', '2'});

    EXPECT_EQ(qos.getClientPropertyValue("number", -1L), 12);
    EXPECT_EQ(qos.getClientPropertyValue("absent", -1L), -1);
    EXPECT_EQ(qos.getClientPropertyValue("text", "default"), "a<b");
    // Text that is no number throws; the default stands in for a missing property, not for one
    // that cannot be converted.
    EXPECT_THROW(qos.getClientPropertyValue("text", 0), util::bad_lexical_cast);
    // The bytes '4' and '2' are still read as the number 42, but with a message on the error
    // stream.
    EXPECT_THAT(captureConsole([&] { EXPECT_EQ(qos.getClientPropertyValue("blob", 0), 42); }).err,
                HasSubstr("Sorry, binary data type"));
}

// The property built from a T names its type and gives back exactly that T, alone and in a QoS.
template <class T>
void expectTypedRoundTrip(Global &global, const T &value, const std::string &typeName)
{
    const ClientProperty property("p", value);
    EXPECT_EQ(property.getType(), typeName);
    T back{};
    property.getValue(back);
    EXPECT_EQ(back, value) << typeName << " read as " << property.getValueRaw();

    QosData qos(global);
    qos.addClientProperty("p", value);
    EXPECT_EQ(qos.getClientPropertyValue("p", T{}), value) << typeName;
}

// The values sit where a conversion could lose something: the limits of the number types, floats
// that need all their digits (0.1 + 0.2 is 0.30000000000000004), blanks at the ends of a string,
// and a trailing zero byte.
TEST_F(QosDataTest, TypedPropertiesComeBackExactly)
{
    expectTypedRoundTrip(global(), true, "boolean");
    expectTypedRoundTrip(global(), false, "boolean");
    expectTypedRoundTrip(global(), ' ', "byte");
    expectTypedRoundTrip(global(), '<', "byte");
    expectTypedRoundTrip(global(), INT_MIN, "int");
    expectTypedRoundTrip(global(), LONG_MAX, "long");
    expectTypedRoundTrip(global(), std::nextafter(1.0F, 2.0F), "float");
    expectTypedRoundTrip(global(), -3.4028235e38F, "float");
    expectTypedRoundTrip(global(), 0.1 + 0.2, "double");
    expectTypedRoundTrip(global(), -DBL_MIN, "double");
    expectTypedRoundTrip(global(), std::string(" two  words\tand <more> "), "");
    expectTypedRoundTrip(global(), std::string(), "");
    expectTypedRoundTrip(global(), Bytes{0, '<', 255}, "byte[]");
    expectTypedRoundTrip(global(), std::vector<char>{'a', 0}, "byte[]");
}

// The newest hop sets the numbering: it keeps its stratum, and the hops before it count up from
// there. Adding 2 as the third hop gives 4, 3, 2. A negative stratum counts as 0, and sums stop at
// INT_MAX instead of overflowing.
TEST_F(QosDataTest, RenumbersTheRoute)
{
    QosData qos(global());
    const auto add = [&](const char *node, int stratum) {
        RouteInfo hop(NodeId(global(), node), stratum, 0);
        // Set for the first hop alone. Node 'a' is added again later without the flag and must
        // still be reported as a dirty read.
        hop.setDirtyRead(stratum == 7);
        qos.addRouteInfo(hop);
        std::vector<int> strata;
        for (const auto &each : qos.getRouteNodes())
            strata.push_back(each.getStratum());
        return strata;
    };
    EXPECT_EQ(add("a", 7), std::vector({7}));
    EXPECT_EQ(add("b", -3), std::vector({1, 0}));
    EXPECT_EQ(add("a", 2), std::vector({4, 3, 2}));
    // Parentheses matter: this is four times INT_MAX, while braces would make a vector of two
    // numbers.
    EXPECT_EQ(add("c", INT_MAX), std::vector(4, INT_MAX));

    EXPECT_EQ(qos.count(NodeId(global(), "/node/a")), 2);
    EXPECT_TRUE(qos.dirtyRead(NodeId(global(), "a")));
    EXPECT_FALSE(qos.dirtyRead(NodeId(global(), "unknown")));
}

TEST_F(QosDataTest, CopiesTakeTheRouteAndASenderOfTheirOwn)
{
    QosData source(global());
    source.addRouteInfo(RouteInfo(global()));
    source.setSender(new util::SessionName(global(), "/node/n/client/joe/2"));
    QosData copied(source), assigned(global());
    assigned = source;
    // Renamed after both copies were made; a sender shared with the source would now show the new
    // name in them.
    source.getSender()->setSubjectId("renamed");

    for (const QosData *copy : {&copied, &assigned}) {
        EXPECT_EQ(copy->getRouteNodes().size(), 1U);
        EXPECT_EQ(copy->getSender()->getAbsoluteName(), "/node/n/client/joe/2");
    }
    source.setSender(nullptr);
    // Without a sender of its own, the QoS answers with the client's own name instead of a null
    // pointer.
    EXPECT_EQ(source.getSender()->getAbsoluteName(), "client/tev");
}

// A relative or absolute name is cut down to its node part, and an empty one gets a fixed
// substitute. A leading slash without the node prefix is refused.
TEST_F(QosDataTest, ReducesNodeIdsToTheBareName)
{
    for (const auto &[given, id] : {std::pair{"heron", "heron"},
                                    {"heron/x", "heron"},
                                    {"/node/heron/client/tev/1", "heron"},
                                    {"", "NoNameNode"}})
        EXPECT_EQ(NodeId(global(), given).getId(), id);
    EXPECT_EQ(failureOf([&] { NodeId(global(), "/heron"); }).getErrorCodeStr(),
              "internal.illegalArgument");
    EXPECT_EQ(RouteInfo(NodeId(global(), "a&b"), 2, 5).toXml(" "),
              "\n   <node id='a&amp;b' stratum='2' timestamp='5' dirtyRead='false'/>");
}

using DisconnectQosTest = ModelTest;

TEST_F(DisconnectQosTest, WritesItsFlagsAndProperties)
{
    DisconnectQos qos(global());
    EXPECT_EQ(qos.toXml(), "\n   <qos>"
                           "\n     <deleteSubjectQueue>true</deleteSubjectQueue>"
                           "\n     <clearSessions>false</clearSessions>"
                           "\n   </qos>");

    qos.setSubjectQueue(false);
    qos.setClearSessions(true);
    // This flag does not appear in the expected XML, so the getter has to show that assignment
    // carried it over.
    qos.setClearClientQueue(true);
    qos.addClientProperty("c", "");
    qos.addClientProperty("b", "a<b");
    qos.addClientProperty("a", "7", "int");
    qos.addClientProperty("a", "dropped");
    DisconnectQos assigned(global());
    assigned = qos;
    EXPECT_TRUE(assigned.getClearClientQueue());
    // Properties come out sorted by name, not in the order c, b, a in which they were added, and
    // the second 'a' is dropped. The argument shifts the whole block by one blank.
    EXPECT_EQ(assigned.toXml(" "),
              "\n    <qos>"
              "\n      <deleteSubjectQueue>false</deleteSubjectQueue>"
              "\n      <clearSessions>true</clearSessions>"
              "\n       <clientProperty name='a' type='int'>7</clientProperty>"
              "\n       <clientProperty name='b' encoding='base64'>YTxi</clientProperty>"
              "\n       <clientProperty name='c'></clientProperty>"
              "\n    </qos>");
}

} // namespace
} // namespace org::quarvel::test
