#include "quarvelClient/util/qos/SessionQosFactory.h"
#include "tests/quarvelClient/support/ModelTest.h"

namespace org::quarvel::test {
namespace {

using namespace util::qos;

using SessionQosTest = ModelTest;

TEST_F(SessionQosTest, WritesTheDefaults)
{
    EXPECT_EQ(SessionQosData(global()).toXml(),
              "\n <session name='client/tev' timeout='86400000' maxSessions='10' "
              "clearSessions='false' reconnectSameClientOnly='false'/>\n");
}

TEST_F(SessionQosTest, ConfiguredSettingsSurviveARoundTrip)
{
    configure({{"session.clusterNodeId", "heron"},
               {"session.timeout", "0"},
               {"session.maxSessions", "2"},
               {"session.clearSessions", "true"},
               {"session.reconnectSameClientOnly", "true"},
               {"session.secretSessionId", "s'&"}});
    const std::string written = SessionQosData(global(), "o'neil", 3).toXml();
    EXPECT_EQ(written, "\n <session name='/node/heron/client/o&apos;neil/3' timeout='0' "
                       "maxSessions='2' clearSessions='true' reconnectSameClientOnly='true' "
                       "sessionId='s&apos;&amp;'/>\n");

    reconfigure({});
    EXPECT_EQ(SessionQosFactory(global()).readObject(written).toXml(), written);
}

TEST_F(SessionQosTest, ReadsOddValues)
{
    configure({{"session.maxSessions", "4"}});
    SessionQosFactory factory(global());
    const SessionQosData read = factory.readObject(
        "<qos><session name='client/tev/3' timeout='9999999999' clearSessions='' "
        "reconnectSameClientOnly='yes' other='x'/></qos>");
    EXPECT_EQ(read.getPubSessionId(), 3);
    EXPECT_EQ(read.getTimeout(), 2147483647);
    EXPECT_EQ(read.getMaxSessions(), 4);
    EXPECT_TRUE(read.getClearSessions());
    EXPECT_FALSE(read.getReconnectSameClientOnly());

    EXPECT_EQ(factory.readObject("<session timeout='soon'/>").getTimeout(), 0);
    for (const char *text : {"<session name='/elsewhere'/>", "<session name='tev/x'/>"})
        EXPECT_EQ(failureOf([&] { factory.readObject(text); }).getErrorCodeStr(),
                  "user.illegalArgument");
}

TEST_F(SessionQosTest, ACopyHasANameOfItsOwn)
{
    const SessionQosData source(global(), "joe/1");
    SessionQosData copy = source;
    copy.setAbsoluteName("other");
    EXPECT_EQ(source.getAbsoluteName(), "client/joe/1");
}

} // namespace
} // namespace org::quarvel::test
