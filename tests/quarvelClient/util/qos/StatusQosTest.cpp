#include "quarvelClient/client/qos/PublishReturnQos.h"
#include "quarvelClient/client/qos/SubscribeReturnQos.h"
#include "quarvelClient/client/qos/UpdateReturnQos.h"
#include "quarvelClient/util/qos/StatusQosFactory.h"
#include "tests/quarvelClient/support/ModelTest.h"

namespace org::quarvel::test {
namespace {

using namespace client::qos;
using namespace util::qos;

using StatusQosTest = ModelTest;

TEST_F(StatusQosTest, WritesOnlyWhatDiffersFromAPlainOk)
{
    UpdateReturnQos answer(global(), StatusQosData(global()));
    answer.setStateInfo("it's <late>");
    EXPECT_EQ(answer.toXml(), "<qos/>");
    EXPECT_EQ(answer.toXml(" "), "\n  <qos>\n  </qos>");
    answer.setState("QUEUED");
    EXPECT_EQ(answer.toXml(),
              "\n <qos>\n  <state id='QUEUED' info='it&apos;s &lt;late&gt;'/>\n </qos>");
}

TEST_F(StatusQosTest, ReadsAnAnswerAndWritesItAgain)
{
    const StatusQosData read = StatusQosFactory(global()).readObject(
        "<qos><key oid='a&amp;b'/><persistent/><subscribe id='__subId:1'/><unknown id='x'/>"
        "<rcvTimestamp nanos='1007764305862000002'>2001-12-07</rcvTimestamp>"
        "<state id='ERASED' info='gone'/></qos>");
    EXPECT_TRUE(read.isErased());

    PublishReturnQos published(global());
    published = PublishReturnQos(global(), read);
    EXPECT_EQ(published.getKeyOid(), "a&b");
    EXPECT_EQ(published.getRcvTimestamp(), 1007764305862000002);
    EXPECT_EQ(SubscribeReturnQos(global(), read).toXml(), "\n <qos>"
                                                          "\n  <state id='ERASED' info='gone'/>"
                                                          "\n  <subscribe id='__subId:1'/>"
                                                          "\n  <key oid='a&amp;b'/>"
                                                          "\n  <persistent/>"
                                                          "\n </qos>");
}

TEST_F(StatusQosTest, OddTextsGiveTheDefaults)
{
    StatusQosFactory factory(global());
    for (const char *text :
         {"", "<other><state id='ERASED'/></other>",
          "<qos><persistent> false </persistent><rcvTimestamp nanos='x'/></qos>"}) {
        factory.readObject("<qos><state id='TIMEOUT'/><rcvTimestamp nanos='1'/></qos>");
        const StatusQosData read = factory.readObject(text);
        EXPECT_EQ(read.toXml(), "<qos/>") << text;
        EXPECT_EQ(read.getRcvTimestamp(), 0);
    }
}

} // namespace
} // namespace org::quarvel::test
