/*
 * Checks that a dump made for the log shows a text in full except for its secrets, which become
 * "[hidden]", and that a NUL byte appears as "*".
 */
#include "quarvelClientC/util/secrets.h"

#include "tests/quarvelClientC/support.h"

using namespace ctest;

TEST(Secrets, MasksEveryFormOfASecret)
{
    // When in doubt more is hidden: up to the last of two closing tags, or to the end of the text
    // where the tag or quote is missing. An attribute ends at the kind of quote that opened it, so
    // b'c is hidden whole.
    const std::pair<std::string, const char *> cases[] = {
        {"<qos>plain\0text</qos>"s, "<qos>plain*text</qos>"},
        {"<securityService type='t'><![CDATA[ token ]]></securityService><a/>",
         "<securityService type='t'>[hidden]</securityService><a/>"},
        {"<passwd>a</passwd>b</passwd>!", "<passwd>[hidden]</passwd>!"},
        {"<passwd>cut off", "<passwd>[hidden]"},
        {"&lt;passwd&gt;x&lt;/passwd&gt;", "&lt;passwd&gt;[hidden]&lt;/passwd&gt;"},
        {"<s sessionId='a' x='1'/><c secretSessionId = \"b'c\"/>",
         "<s sessionId='[hidden]' x='1'/><c secretSessionId = \"[hidden]\"/>"},
        {"sessionId='cut off", "sessionId='[hidden]"},
        {"no session known-id here", "no session [hidden] here"},
    };
    for (const auto &[text, masked] : cases)
        EXPECT_EQ(take(toMaskedDump(text.data(), text.size(), "known-id")), masked);
}
