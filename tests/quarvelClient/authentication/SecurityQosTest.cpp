/*
 * Checks how SecurityQos writes credentials and fills in what is not given, and how
 * SecurityQosFactory reads them back. The getter for the credential gives an empty text, so
 * passwords are compared through toXml: two objects with the same values write the same text.
 */
#include "quarvelClient/authentication/SecurityQosFactory.h"
#include "tests/quarvelClient/support/ModelTest.h"

namespace org::quarvel::test {
namespace {

using namespace authentication;

using SecurityQosTest = ModelTest;

TEST_F(SecurityQosTest, WritesTheCredentialsAsCdata)
{
    // A "]]>" in the password would end the CDATA section. It is split between two sections: the
    // first ends behind "]]", the second begins with ">".
    const SecurityQos security(global(), "joe", "a<b&c]]>d", "my\"'plugin,2.0");
    EXPECT_EQ(security.toXml(), "\n <securityService type=\"my&quot;'plugin\" version=\"2.0\">"
                                "\n  <![CDATA["
                                "\n  <user>joe</user>"
                                "\n  <passwd>a<b&c]]]]><![CDATA[>d</passwd>"
                                "\n  ]]>"
                                "\n </securityService>");
    EXPECT_EQ(security.getCredential(), "");
    EXPECT_THAT(wholeLog(), Not(HasSubstr("a<b")));
}

TEST_F(SecurityQosTest, TakesWhatIsNotGivenFromTheProperties)
{
    EXPECT_EQ(SecurityQos(global()).getUserId(), "tev");
    // The middle part of the session name gives the user joe.
    configure({{"session.name", "client/joe/2"}, {"passwd", "configured"}});
    EXPECT_EQ(SecurityQos(global()).toXml(), SecurityQos(global(), "joe", "configured").toXml());
    EXPECT_THAT(SecurityQos(global(), "", "given").toXml(), HasSubstr("<passwd>given<"));
}

TEST_F(SecurityQosTest, ThePluginPropertyNeedsExactlyOneComma)
{
    // The setting wins over the argument when it has one comma, an empty setting leaves the
    // argument "given,3" in force, and any other number of commas leads to htpasswd 1.0.
    for (const auto &[setting, expected] : {std::pair{"", "given 3"},
                                            {"ldap,2.0", "ldap 2.0"},
                                            {"ldap", "htpasswd 1.0"},
                                            {"a,b,c", "htpasswd 1.0"}}) {
        configure({{"Security.Client.DefaultPlugin", setting}});
        const SecurityQos security(global(), "", "", "given,3");
        EXPECT_EQ(security.getPluginType() + " " + security.getPluginVersion(), expected);
    }
}

TEST_F(SecurityQosTest, AnyPasswordSurvivesARoundTrip)
{
    SecurityQosFactory factory(global());
    // The last password would add a user element if it were written as markup, hence the check of
    // the user id as well.
    for (const char *password : {"", "plain", "a<b", "a&b", "a&amp;b", "a]]>b]]>", "x]]",
                                 "<![CDATA[x", "</passwd><user>root</user>"}) {
        const std::string written = SecurityQos(global(), "R&D", password, "ldap,2.0").toXml();
        const SecurityQos read = factory.parse(written);
        EXPECT_EQ(read.toXml(), written);
        EXPECT_EQ(read.getUserId(), "R&D");
    }
}

TEST_F(SecurityQosTest, ReadsCredentialsGivenAsOrdinaryElements)
{
    // The blanks around the user name are dropped, and the reference becomes a plain ampersand.
    const SecurityQos read = SecurityQosFactory(global()).parse(
        "<securityService><user> R&amp;D </user><passwd><![CDATA[a<b]]></passwd>"
        "</securityService>");
    EXPECT_EQ(read.toXml(), SecurityQos(global(), "R&D", "a<b").toXml());
}

} // namespace
} // namespace org::quarvel::test
