#include "quarvelClient/client/qos/EraseQos.h"
#include "quarvelClient/client/qos/SubscribeQos.h"
#include "tests/quarvelClient/support/ModelTest.h"

#include <memory>

namespace org::quarvel::test {
namespace {

using namespace client::qos;
using namespace util::qos;

using QueryQosTest = ModelTest;

const std::string DEFAULT_XML = "\n <qos>\n  <erase forceDestroy='false'/>\n </qos>";

TEST_F(QueryQosTest, EachSettingAddsItsElement)
{
    EXPECT_EQ(SubscribeQos(global()).toXml(), DEFAULT_XML);

    const struct {
        void (SubscribeQos::*set)(bool);
        bool value;
        std::string element;
    } cases[] = {
        {&SubscribeQos::setWantContent, false, "<content>false</content>"},
        {&SubscribeQos::setMultiSubscribe, false, "<multiSubscribe>false</multiSubscribe>"},
        {&SubscribeQos::setWantLocal, false, "<local>false</local>"},
        {&SubscribeQos::setWantInitialUpdate, false, "<initialUpdate>false</initialUpdate>"},
        {&SubscribeQos::setWantUpdateOneway, true, "<updateOneway/>"},
        {&SubscribeQos::setWantNotify, false, "<notify>false</notify>"},
        {&SubscribeQos::setPersistent, true, "<persistent/>"},
    };
    SubscribeQos all(global());
    std::string allElements;
    for (const auto &c : cases) {
        SubscribeQos qos(global());
        (qos.*c.set)(c.value);
        EXPECT_EQ(qos.toXml(), replaced(DEFAULT_XML, "/>", "/>\n  " + c.element));
        (all.*c.set)(c.value);
        allElements += "\n  " + c.element;
    }
    EXPECT_EQ(all.toXml(), replaced(DEFAULT_XML, "/>", "/>" + allElements));

    EraseQos erase(global());
    erase.setForceDestroy(true);
    EXPECT_EQ(erase.toXml(), replaced(DEFAULT_XML, "false", "true"));
}

TEST_F(QueryQosTest, ClonesWriteFiltersHistoryAndPropertiesInOrder)
{
    QueryQosData data(global());
    data.setSubscriptionId("__subId:a&b");
    data.setWantMeta(false);
    data.addAccessFilter({global(), "First", "1.0", "a"});
    data.addAccessFilter({global(), "Second", "2.0", "b"});
    HistoryQos history(global());
    history.setNumEntries(-5);
    history.setNewestFirst(false);
    data.setHistoryQos(history);
    data.addClientProperty("a", 1);
    data.addClientProperty("B", "x");

    const std::unique_ptr<QosData> clone(static_cast<const QosData &>(data).getClone());
    EXPECT_EQ(clone->toXml(), "\n <qos>"
                              "\n  <subscribe id='__subId:a&amp;b'/>"
                              "\n  <erase forceDestroy='false'/>"
                              "\n  <meta>false</meta>"
                              "\n  <filter type='Second' version='2.0'>"
                              "\n   <![CDATA[b]]>"
                              "\n  </filter>"
                              "\n  <filter type='First'>"
                              "\n   <![CDATA[a]]>"
                              "\n  </filter>"
                              "\n  <history numEntries='-1' newestFirst='false'/>"
                              "\n  <clientProperty name='B'>x</clientProperty>"
                              "\n  <clientProperty name='a' type='int'>1</clientProperty>"
                              "\n </qos>");
}

TEST_F(QueryQosTest, AFilterQueryCannotLeaveItsCdataSection)
{
    const std::pair<const char *, const char *> cases[] = {
        {"a<b", "<![CDATA[a<b]]>"},
        {"a[b[1]]>2", "<![CDATA[a[b[1]]]]><![CDATA[>2]]>"},
        {"<![CDATA[a<b]]>", "<![CDATA[a<b]]>"},
        {"<![CDATA[open", "<![CDATA[<![CDATA[open]]>"},
        {"<![CDATA[a]]>b]]>", "<![CDATA[<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>"},
    };
    for (const auto &[query, written] : cases)
        EXPECT_EQ(AccessFilterQos(global(), "T", "1.0", query).toXml(),
                  std::string("\n <filter type='T'>\n  ") + written + "\n </filter>");
}

TEST_F(QueryQosTest, TakesDefaultsFromTheProperties)
{
    configure({{"history.numEntries", "10"},
               {"accessFilter.type", "Regex"},
               {"accessFilter.version", "3"}});
    EXPECT_THAT(GetQos(global()).toXml(),
                HasSubstr("\n  <history numEntries='10' newestFirst='true'/>"));
    EXPECT_EQ(HistoryQos(global(), 1).toXml(), "");
    EXPECT_THAT(AccessFilterQos(global()).toXml(), HasSubstr("<filter type='Regex' version='3'>"));
}

} // namespace
} // namespace org::quarvel::test
