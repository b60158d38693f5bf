/*
 * Compares the text forms of QuarvelException literally, so a changed separator, field order or
 * indent fails here. The short form from toString() is also what parseFromString() turns back into
 * a code and a message. Call order matters twice: the timestamp shows up once it has been asked
 * for, and the pointer from what() must survive later calls on the object.
 */
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/Global.h"

#include <gmock/gmock.h>

namespace org::quarvel::util {
namespace {

using testing::HasSubstr;

TEST(QuarvelExceptionTest, FormsWithEveryFieldSet)
{
    const QuarvelException e("user.x", "N", "L", "de", "M", "V", "12", "S", "E", "T");
    EXPECT_EQ(e.toString(), "errorCode=user.x message=M");
    EXPECT_EQ(e.getMessage(),
              "user.x, node=N, location=L, lang=de, versionInfo=V, timestamp=12, stackTrace=S, "
              "embeddedMessage=E, transactionInfo=T, original message=M");
    // transactionInfo has no element here, though getMessage() prints it.
    EXPECT_EQ(e.toXml(), "<exception errorCode='user.x'>\n"
                         "   <node>N</node>\n"
                         "   <location>L</location>\n"
                         "   <lang>de</lang>\n"
                         "   <message><![CDATA[M]]></message>\n"
                         "   <versionInfo>V</versionInfo>\n"
                         "   <timestamp>12</timestamp>\n"
                         "   <stackTrace><![CDATA[S]]></stackTrace>\n"
                         "   <embeddedMessage><![CDATA[E]]></embeddedMessage>\n"
                         "</exception>");
}

TEST(QuarvelExceptionTest, FormsLeaveOutWhatIsUnsetAndFixTheTimeOnFirstRequest)
{
    const QuarvelException e("internal.x", "", "", "en", "", "");
    // Empty fields and the language en are dropped, yet node= stays. With no embedded message
    // given, the original error code is recorded there. Nothing has asked for the time yet, so
    // this check must run before toXml().
    EXPECT_EQ(
        e.getMessage(),
        "internal.x, node=, embeddedMessage=Original errorCode=internal.x, original message=");
    const std::string xml = e.toXml();
    EXPECT_EQ(
        xml, "<exception errorCode='internal.x'>\n   <timestamp>" + e.getTimestamp() +
                 "</timestamp>\n"
                 "   <embeddedMessage><![CDATA[Original errorCode=internal.x]]></embeddedMessage>\n"
                 "</exception>");
    // toXml() has fixed the time by now, so the long text carries it too, as 19 digits of
    // nanoseconds since 1970.
    EXPECT_THAT(e.getMessage(), testing::ContainsRegex(", timestamp=[0-9]{19}, "));
}

TEST(QuarvelExceptionTest, AnErrorCodeSuppliesTheMessage)
{
    // The error code brings its own message, so the third argument becomes the embedded message,
    // and the version defaults to the release id.
    EXPECT_EQ(QuarvelException(USER_WRONG_API_USAGE, "N", "why").getMessage(),
              "user.wrongApiUsage, node=N, versionInfo=" + Global::getReleaseId() +
                  ", embeddedMessage=why, original message=Please check your code.");
    EXPECT_EQ(QuarvelException(USER_WRONG_API_USAGE, "N", "L", "de", "V", "12", "S", "E", "T")
                  .getMessage(),
              "user.wrongApiUsage, node=N, location=L, lang=de, versionInfo=V, timestamp=12, "
              "stackTrace=S, embeddedMessage=E, transactionInfo=T, original message=Please check "
              "your code.");
}

TEST(QuarvelExceptionTest, XmlStaysWellFormed)
{
    // A CDATA section ends at the first ]]>, so that sequence is split: ]] stays in one section
    // and > starts the next. The embedded message holds it twice and so needs three sections.
    const std::string xml =
        QuarvelException("a'<&", "<n>", "a&b", "en", "'x']]>\"", "", "", "", "]]>]]>").toXml();
    EXPECT_THAT(xml, HasSubstr("errorCode='a&apos;&lt;&amp;'>"));
    EXPECT_THAT(xml, HasSubstr("<node>&lt;n&gt;</node>"));
    EXPECT_THAT(xml, HasSubstr("<location>a&amp;b</location>"));
    EXPECT_THAT(xml, HasSubstr("<message><![CDATA['x']]]]><![CDATA[>\"]]></message>"));
    EXPECT_THAT(xml, HasSubstr("<embeddedMessage><![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]></"));
}

TEST(QuarvelExceptionTest, WhatStaysValid)
{
    QuarvelException e(USER_WRONG_API_USAGE, "N", "why");
    const char *text = e.what();
    e.setLocation("elsewhere");
    e.toXml();
    // Compares addresses, not text: a setter and toXml() must leave the buffer behind what() in
    // place.
    EXPECT_EQ(e.what(), text);
    EXPECT_STREQ(text, "errorCode=user.wrongApiUsage message=Please check your code.");
}

TEST(QuarvelExceptionTest, TheCodesPrefixIsItsClass)
{
    // Each class has its own bit, so the sum reveals a wrong extra class as well as a missing one.
    // user.update.internalError gives 8, not 9, because just the prefix counts.
    const std::pair<const char *, int> cases[] = {
        {"internal.get", 1},          {"resource.fileIO", 2},
        {"communication.timeout", 4}, {"user.update.internalError", 8},
        {"transaction", 16},          {"legacy", 0}};
    for (const auto &[code, classes] : cases) {
        const QuarvelException e(code, "", "", "en");
        EXPECT_EQ(e.isInternal() + 2 * e.isResource() + 4 * e.isCommunication() + 8 * e.isUser() +
                      16 * e.isTransaction(),
                  classes)
            << code;
    }
}

TEST(QuarvelExceptionTest, ParsesTheShortText)
{
    // The message runs from message= to the end of the text, even over a later errorCode=. Without
    // message= the whole text is the message; plain, which has neither mark, is the code as well.
    const struct {
        const char *text, *code, *message;
    } cases[] = {
        {"errorCode=user.publish message=bad message=qos", "user.publish", "bad message=qos"},
        {"errorCode= message=", "", ""},
        {"plain", "plain", "plain"},
        {"errorCode=abc", "abc", "errorCode=abc"},
        {"x message=m errorCode=c", "c", "m errorCode=c"},
    };
    for (const auto &c : cases) {
        const auto e = QuarvelException::parseFromString(c.text);
        EXPECT_EQ(e.getErrorCodeStr(), c.code);
        EXPECT_EQ(e.getRawMessage(), c.message);
        EXPECT_EQ(e.getNode(), "QuarvelException");
    }
}

} // namespace
} // namespace org::quarvel::util
