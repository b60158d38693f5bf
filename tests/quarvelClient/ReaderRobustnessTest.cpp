// What every XML reader must stand: hostile texts, reuse after a failure, and sharing by threads.

#include "quarvelClient/authentication/SecurityQosFactory.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/parser/Sax2Parser.h"
#include "quarvelClient/util/qos/ConnectQosFactory.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"
#include "quarvelClient/util/qos/SessionQosFactory.h"
#include "quarvelClient/util/qos/StatusQosFactory.h"
#include "quarvelClient/util/qos/address/Address.h"
#include "quarvelClient/util/qos/storage/QueuePropertyFactory.h"
#include "tests/quarvelClient/support/ModelTest.h"
#include "tests/quarvelClient/support/Threads.h"

#include <memory>

namespace org::quarvel::test {
namespace {

using namespace util::qos;

/// Reads a text with one and the same reader, and writes the result.
using Rewrite = std::function<std::string(const std::string &)>;

// One kind of reader, as a row for the parameterized tests. create is a plain function pointer,
// because each test makes its reader on the Global of its own fixture, and sometimes two of them
// to compare a used reader with a fresh one.
struct Reader {
    const char *name;
    Rewrite (*create)(Global &);
    /// A text whose "VALUE" shows in the result.
    std::string sample;
    /// Sets other things than the sample, and breaks off with as much open as can be.
    std::string truncated;
};

// std::function needs a callable that can be copied, hence the shared pointer: all copies of a
// Rewrite work on one factory. That is what the tests for reuse and for threads rely on, since a
// factory made per call would hide whatever an earlier text left behind.
template <class Factory>
Rewrite objectReader(Global &global)
{
    return [factory = std::make_shared<Factory>(global)](const std::string &text) {
        return factory->readObject(text).toXml();
    };
}

Rewrite securityReader(Global &global)
{
    return [factory = std::make_shared<authentication::SecurityQosFactory>(global)](
               const std::string &text) { return factory->parse(text).toXml(); };
}

// Reading fills an address that the caller supplies, so each call makes a new one. For that the
// lambda keeps a reference to the Global, which must outlive the returned Rewrite.
Rewrite addressReader(Global &global)
{
    return [&global,
            factory = std::make_shared<address::AddressFactory>(global)](const std::string &text) {
        return factory->readAddress(text, new address::Address(global))->toXml();
    };
}

// This factory's readObject returns its result behind a pointer, which is why objectReader,
// calling toXml on the object itself, does not fit it.
Rewrite connectReader(Global &global)
{
    return [factory = std::make_shared<ConnectQosFactory>(global)](const std::string &text) {
        return factory->readObject(text)->toXml();
    };
}

// Each truncated text sets values that its sample leaves out, such as delay='7' for the address or
// maxEntries='7' for the queue. If a reader kept one of them after the failure, the next sample
// would be written differently from what a fresh reader writes.
const Reader readers[] = {
    {"key", objectReader<util::key::MsgKeyFactory>, "<key oid='o'><a>VALUE</a></key>",
     "<key oid='x' domain='d' xmlns:n='u'><b><c>left<![CDATA[over"},
    {"security", securityReader, "<securityService><user>VALUE</user></securityService>",
     "<securityService type='x'><passwd>p</passwd><user>left"},
    {"address", addressReader, "<address>VALUE</address>",
     "<address delay='7'><attribute name='a'>left<![CDATA[over"},
    {"queue", objectReader<storage::QueuePropertyFactory>,
     "<queue relating='connection'><address>VALUE</address></queue>",
     "<queue maxEntries='7'><address>x</address><address><attribute name='a'>left"},
    {"session", objectReader<SessionQosFactory>, "<qos><session name='VALUE'/></qos>",
     "<qos><session timeout='7' sessionId='s'>left"},
    {"message", objectReader<MsgQosFactory>,
     "<qos><node id='n'/><clientProperty name='a'>VALUE</clientProperty></qos>",
     "<qos><priority>9</priority><route><node id='x'><destination><clientProperty name='b'>"
     "<persistence><address>left<![CDATA[over"},
    {"status", objectReader<StatusQosFactory>, "<qos><key oid='VALUE'/></qos>",
     "<qos><state id='ERASED'/><persistent>left"},
    {"connect", connectReader, "<qos><serverRef>VALUE</serverRef></qos>",
     "<qos><session name='joe' sessionId='s'/><serverRef type='IOR'/><clientProperty name='b'>"
     "<queue relating='connection'><address>left<![CDATA[over"},
};

// Each entity names the one before it ten times: e0 has 10 characters, e1 has 100, and e12 would
// expand to 10 to the power of 13, from a declaration of less than a kilobyte. A reader has to
// refuse it before it expands the text.
std::string entityBomb()
{
    std::string doctype = "<!DOCTYPE x [<!ENTITY e0 'aaaaaaaaaa'>";
    for (int i = 1; i <= 12; ++i)
        doctype += "<!ENTITY e" + std::to_string(i) + " '" +
                   repeated("&e" + std::to_string(i - 1) + ";", 10) + "'>";
    return doctype + "]>";
}

class ReaderRobustnessTest : public ModelTest, public ::testing::WithParamInterface<Reader> {
protected:
    // The value goes in as it stands, without escaping, so a test can also put references,
    // elements or broken markup in the place of VALUE.
    std::string sampleWith(const std::string &value) const
    {
        return replaced(GetParam().sample, "VALUE", value);
    }
};

TEST_P(ReaderRobustnessTest, RefusesHostileTextsAndReadsTheNextOneCorrectly)
{
    // The expected text comes from a reader that has seen nothing else. Comparing with it shows
    // traces of a hostile text that a mere search for "good" would miss.
    const std::string expected = GetParam().create(global())(sampleWith("good"));
    ASSERT_THAT(expected, HasSubstr("good"));

    // The text with a NUL gives its length of 8 (3 + 1 + 4 characters), as the string would
    // otherwise end at the NUL. The last two rows are well-formed and hostile by size alone, with
    // 100,000 nested elements and 50,000 attributes on one element.
    const std::string hostile[] = {
        GetParam().truncated,
        "no markup",
        "  ",
        std::string("<a>\0</a>", 8),
        sampleWith("&undeclared;"),
        sampleWith("&#x20AC;"),
        sampleWith("x") + "<second/>",
        "<!DOCTYPE x [<!ENTITY e SYSTEM 'file:///proc/self/status'>]>" + sampleWith("&e;"),
        entityBomb() + sampleWith("&e12;"),
        "<!DOCTYPE x [<!ENTITY unclosed",
        repeated("<key>", 100000) + repeated("</key>", 100000),
        sampleWith(elementWithAttributes("b", 50000)),
    };
    const Rewrite rewrite = GetParam().create(global());
    for (const std::string &text : hostile) {
        // Some of these texts are longer than a megabyte; the trace shows their beginning only.
        SCOPED_TRACE(text.substr(0, 100));
        EXPECT_THROW(rewrite(text), QuarvelException);
        // The good text follows each hostile one on the same reader, so a failure here names the
        // text that spoiled it.
        EXPECT_EQ(rewrite(sampleWith("good")), expected);
    }
}

// A reader that returned its last object when a text brings no element of its own would show
// "earlier" here. The sample is read again before each of the two texts, which makes sure that
// there is an earlier result to leak.
TEST_P(ReaderRobustnessTest, NeverHandsOutTheResultOfAnEarlierText)
{
    const Rewrite rewrite = GetParam().create(global());
    for (const char *text : {"", "<other/>"}) {
        rewrite(sampleWith("earlier"));
        try {
            EXPECT_THAT(rewrite(text), Not(HasSubstr("earlier"))) << text;
        } catch (const QuarvelException &) {
            // Refusing the text is as good.
        }
    }
}

// A SAX parser may hand over the text around a reference in pieces. Trimming each piece instead of
// the whole would give "Tom&Jerry". Both spellings of the ampersand pass, because credentials are
// written as CDATA, where it stands unescaped.
TEST_P(ReaderRobustnessTest, KeepsTheBlanksAroundEntityReferences)
{
    EXPECT_THAT(GetParam().create(global())(sampleWith(" Tom &amp; Jerry ")),
                ::testing::ContainsRegex("Tom &(amp;)? Jerry"));
}

// The secret stands in CDATA, in escaped markup, in unclosed or broken elements and in session
// ids. Masking that relies on well-formed text would miss some of these. Whether a text is refused
// or read does not matter here: a refusal must not quote the secret, and the log must not show it
// in either case.
TEST_P(ReaderRobustnessTest, KeepsSecretsOutOfLogAndExceptions)
{
    const char *texts[] = {
        "<qos><securityService><![CDATA[<passwd>s3cret</passwd>]]></securityService><</qos>",
        "<qos><securityService><passwd>s3cret</passwd></securityService></qos>",
        "<qos><passwd>s3cret</passwd></qos>",
        "<qos><securityService>&lt;passwd&gt;s3cret&lt;/passwd&gt;</securityService><",
        "<qos><securityService><passwd>a&s3cret;</passwd></securityService></qos>",
        "<qos><securityService><passwd>a<s3cret</passwd></securityService></qos>",
        "<qos><securityService><passwd>a</passwd>s3cret</passwd></securityService></qos>",
        "<qos><securityService><passwd>s3cret",
        "<qos><session name='tev/x' sessionId = \"s3cret\"/></qos>",
        "<qos><session sessionId='a'b=s3cret'/></qos>",
        "<qos><queue><callback sessionId='s3cret'>x</callback></queue></qos>",
        "<qos><queue><callback sessionId='s3cret",
    };
    const Rewrite rewrite = GetParam().create(global());
    for (const char *text : texts) {
        try {
            rewrite(text);
        } catch (const QuarvelException &e) {
            EXPECT_THAT(e.toXml(), Not(HasSubstr("s3cret"))) << text;
        }
        // Checked after each text and not once at the end, so that the message names the text that
        // leaked. The log keeps growing, so going on after a leak would blame the later texts as
        // well.
        ASSERT_THAT(wholeLog(), Not(HasSubstr("s3cret"))) << text;
    }
    // Without this the test would also pass if the texts were not logged at all: the masked form
    // proves that a password element did reach the log.
    EXPECT_THAT(wholeLog(), HasSubstr("<passwd>***</passwd>"));
}

// All threads share one reader, and some of them break it off in the middle of a text: the thread
// with id 1 does so in rounds 1, 6, 11 and 16. Neither a neighbour's value nor a neighbour's
// failure may show in a thread's own result.
TEST_P(ReaderRobustnessTest, GivesEachThreadItsOwnResult)
{
    const Rewrite rewrite = GetParam().create(global());
    inParallel(4, [&](int id) {
        for (int round = 0; round < 20; ++round) {
            const std::string value = "t" + std::to_string(id) + "r" + std::to_string(round);
            // The x closes the value. Without it "t1r1" would also be found in "t1r10", and the
            // result of another round could pass for this one.
            EXPECT_THAT(rewrite(sampleWith(value + "x")), HasSubstr(value + "x"));
            if (round % 5 == id) {
                EXPECT_THROW(rewrite(GetParam().truncated), QuarvelException);
            }
        }
    });
}

using RoundTripTest = ModelTest;

// The search goes on one character after each find, so overlapping finds count as well: "aa" is
// found twice in "aaa". For the references counted here this makes no difference, as they cannot
// overlap.
std::size_t countOf(const std::string &text, const std::string &piece)
{
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

/// Each text is read, written with toXml and the written text read again: what the second
/// reading writes must be what the first wrote, or some value did not survive the trip. Tab, LF
/// and CR taken from references can only be written as references again.
TEST_F(RoundTripTest, WhatIsWrittenReadsBackToTheSameValues)
{
    // Naming an instance of the template gives a pointer to a function, which is what the create
    // column of the table holds.
    const auto key = objectReader<util::key::MsgKeyFactory>;
    const auto message = objectReader<MsgQosFactory>;
    const auto status = objectReader<StatusQosFactory>;
    const auto queue = objectReader<storage::QueuePropertyFactory>;
    const auto session = objectReader<SessionQosFactory>;
    const struct {
        const char *name;
        Rewrite (*create)(Global &);
        const char *text;
    } cases[] = {
        // Tab, LF and CR from references.
        {"key oid", key, "<key oid='a&#9;b'/>"},
        {"key attributes", key,
         "<key oid='o' contentMime='a&#10;b' contentMimeExtended='c&#13;d' domain='e&#9;f'/>"},
        {"key namespace", key, "<key oid='o' xmlns:n='urn:a&#9;b&#10;c'/>"},
        {"client tag attribute", key, "<key oid='o'><a b='x&#10;y' c='z&#9;&#13;w'/></key>"},
        {"client tag text", key, "<key oid='o'><a>p&#13;q</a></key>"},
        {"message state", message, "<qos><state id='a&#9;b' info='c&#10;d&#13;e'/></qos>"},
        {"message subscribe id", message, "<qos><subscribe id='s&#9;1&#10;2'/></qos>"},
        {"message destination", message, "<qos><destination>joe&#13;x</destination></qos>"},
        {"message sender", message, "<qos><sender>bob&#13;y</sender></qos>"},
        {"message route node", message,
         "<qos><route><node id='a&#9;b' stratum='0' timestamp='0'/></route></qos>"},
        {"message client property", message,
         "<qos><clientProperty name='c&#9;d' charset='u&#10;v'>v&#13;w</clientProperty></qos>"},
        {"status", status,
         "<qos><state id='a&#9;b' info='c&#13;d'/><subscribe id='s&#10;1'/>"
         "<key oid='k&#9;1'/></qos>"},
        {"connect session", connectReader, "<qos><session name='joe&#9;x'/></qos>"},
        {"connect server reference", connectReader,
         "<qos><serverRef type='a&#9;b'>c&#13;d</serverRef></qos>"},
        {"connect client property", connectReader,
         "<qos><clientProperty name='a&#10;b'>c&#13;d</clientProperty></qos>"},
        {"connect instance id", connectReader, "<qos><instanceId>i&#13;j</instanceId></qos>"},
        {"connect security", connectReader,
         "<qos><securityService type='a&#9;b' version='1'><![CDATA[<user>u]]>&#13;"
         "<![CDATA[v</user>]]></securityService></qos>"},
        {"connect queue address", connectReader,
         "<qos><queue relating='connection'><address type='SOCKET' bootstrapHostname='h&#9;x'>"
         "a&#13;b<attribute name='n&#10;m'>v&#13;w</attribute></address></queue></qos>"},
        {"address", addressReader,
         "<address type='SOCKET' version='1&#10;2'>a&#13;b<attribute name='n&#9;m'>v&#13;w"
         "</attribute></address>"},
        {"security", securityReader,
         "<securityService type='a&#9;b'><user>u&#13;v</user></securityService>"},
        {"session", session, "<qos><session name='joe&#10;1'/></qos>"},
        // Blanks at the ends of CDATA.
        {"message client property CDATA", message,
         "<qos><clientProperty name='c'><![CDATA[ x ]]></clientProperty></qos>"},
        {"message client property CDATA and CR", message,
         "<qos><clientProperty name='c'><![CDATA[ x]]>&#13;<![CDATA[]]></clientProperty></qos>"},
        {"message sender CDATA", message, "<qos><sender><![CDATA[joe ]]></sender></qos>"},
        {"message destination CDATA", message,
         "<qos><destination><![CDATA[joe\t]]></destination></qos>"},
        {"connect server reference CDATA", connectReader,
         "<qos><serverRef type='SOCKET'><![CDATA[ socket://h:1 ]]></serverRef></qos>"},
        {"connect client property CDATA", connectReader,
         "<qos><clientProperty name='c'><![CDATA[\ny]]></clientProperty></qos>"},
        {"connect instance id CDATA", connectReader,
         "<qos><instanceId><![CDATA[ i ]]></instanceId></qos>"},
        {"address CDATA", addressReader,
         "<address><![CDATA[ a ]]><attribute name='n'><![CDATA[v ]]></attribute></address>"},
        {"queue address CDATA", queue,
         "<queue relating='connection'><address><![CDATA[ a]]></address></queue>"},
        // Route node ids cut at a slash.
        {"message route node path", message,
         "<qos><route><node id='a /b' stratum='0' timestamp='0'/></route></qos>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Rewrite rewrite = c.create(global());
        try {
            const std::string once = rewrite(c.text);
            // The first result is the reference and not the text of the row, because the writer
            // may choose other quotes, blanks or defaults than the row does.
            EXPECT_EQ(rewrite(once), once);
            // Equality alone would miss a value that is spoiled in the first reading: if a tab
            // became a blank there, both results would agree on the blank. The number of
            // references must therefore not shrink. It may grow.
            for (const char *reference : {"&#9;", "&#10;", "&#13;"})
                EXPECT_GE(countOf(once, reference), countOf(c.text, reference)) << reference;
        } catch (const QuarvelException &e) {
            // A refused text counts as a failure of its row only, and the rows after it still run.
            ADD_FAILURE() << e.getMessage();
        }
    }
}

using KeyReadingTest = ModelTest;

/// Keys that other publishers or a hostile server may send: each is refused, or read to client
/// tags that cost about what their text does and written to a text that reads back the same.
TEST_F(KeyReadingTest, ReadsKeysToTagsOfTheirSizeAndWritesThemSoThatTheyReadBack)
{
    // The limits in the table follow the parser's own constant, so the rows stay on the edge when
    // it changes.
    constexpr int most = util::parser::Sax2Parser::MAX_ATTRIBUTES;
    std::string declarations;
    for (int i = 0; i < 40; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
    // Declares that many prefixes. Namespace declarations count as attributes when the key is
    // written, which the rows about room for the oid depend on.
    const auto prefixes = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " xmlns:p" + std::to_string(i) + "='u'";
        return text;
    };
    // One more "x=1" than an element may have attributes, for use in comments and CDATA. A check
    // that counts equals signs without looking where they stand would refuse such a key.
    const std::string equals = repeated("x=1 ", most + 1);
    // Client tags are kept as lines, each element as a start and an end tag: a small multiple.
    const auto deep = [](const std::string &inside) { return "<key oid='o'>" + inside + "</key>"; };
    // With the key around them and a b inside, the elements are 256 levels deep. The 2,000
    // children at the bottom make the cost visible if each line were indented by its depth.
    const std::string siblingsDeepDown =
        deep(repeated("<a>", 254) + repeated("<b/>", 2000) + repeated("</a>", 254));
    const std::string chains = deep(repeated(repeated("<a>", 250) + repeated("</a>", 250), 100));
    // mostTagBytes shows costs that multiply. In the first row a child may take 14 bytes, the
    // length of its two lines, which makes 28,000 for all; repeating the declaration of 100 KB on
    // each of the 2,000 children would take 200 MB. In the rows about room, the oid is one
    // attribute: "most" declarations and the oid are one too many, "most - 1" and the oid just
    // fit, and so do "most - 3" beside oid, contentMime and xmlns.
    const struct {
        const char *name;
        std::string text;
        std::size_t mostTagBytes; // of the client tags read
        const char *refusal;      // a part of the message when the key is refused
    } cases[] = {
        {"a 100-KB declaration and 2,000 children",
         "<key oid='o' xmlns:n='" + std::string(100000, 'u') + "'>" + repeated("<b/>", 2000) +
             "</key>",
         2000 * std::string("  <b >\n  </b>\n").size(), nullptr},
        {"40 declarations and a child of 30 attributes",
         "<key oid='o'" + declarations + "><p0:a>" + elementWithAttributes("p1:b", 30) +
             "</p0:a></key>",
         400, nullptr},
        {"a child of one attribute more than the key reader's tags once took",
         "<key oid='o'><a>" + elementWithAttributes("b", 65) + "</a></key>", 700, nullptr},
        {"a child of the most attributes",
         "<key oid='o'>" + elementWithAttributes("b", most) + "</key>",
         elementWithAttributes("b", most).size() + 20, nullptr},
        {"a child of one attribute too many",
         "<key oid='o'>" + elementWithAttributes("b", most + 1) + "</key>", 0,
         "An element has more than"},
        {"254 levels, then 2,000 empty children", siblingsDeepDown, 7 * siblingsDeepDown.size(),
         nullptr},
        {"100 chains of 250 levels", chains, 7 * chains.size(), nullptr},
        {"= in comments and CDATA after a DOCTYPE",
         "<!DOCTYPE key><!-- " + equals + " --><key oid='o'><a><!-- " + equals + " --><![CDATA[" +
             equals + "]]></a></key>",
         equals.size() + 40, nullptr},
        {"a C1 control by reference", "<?xml version='1.1'?><key oid='o'><a>&#x85;</a></key>", 20,
         nullptr},
        {"an XML 1.1 control by reference in text",
         "<?xml version='1.1'?><key oid='o'><a>&#1;</a></key>", 0, "control character U+0001"},
        {"an XML 1.1 control by reference in a value",
         "<?xml version='1.1'?><key oid='o'><a b='&#x1F;'/></key>", 0, "control character U+001F"},
        {"no room for the oid among the declarations", "<key" + prefixes(most) + "><a/></key>", 0,
         "would be written with"},
        {"no room for the oid beside the declarations and a MIME type",
         "<key contentMime='text/xml'" + prefixes(most - 1) + "><a/></key>", 0,
         "would be written with"},
        {"room for the oid beside the declarations", "<key" + prefixes(most - 1) + "><a/></key>",
         80, nullptr}, // with the generated oid
        {"room for the declarations beside the oid, a MIME type and a default namespace",
         "<key oid='o' contentMime='text/xml' xmlns='urn:d'" + prefixes(most - 3) + "><a/></key>",
         20, nullptr},
    };
    // One factory for all rows, so a row that is refused also tests the reading of the row behind
    // it.
    util::key::MsgKeyFactory factory(global());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused key has no tags to measure. The message is checked too, because the same error
        // code would also stand for a refusal for another reason.
        if (c.refusal) {
            const QuarvelException e = failureOf([&] { factory.readObject(c.text); });
            EXPECT_EQ(e.getErrorCodeStr(), "user.illegalArgument");
            EXPECT_THAT(e.getEmbeddedMessage(), HasSubstr(c.refusal));
            continue;
        }
        util::key::MsgKeyData read(global());
        try {
            read = factory.readObject(c.text);
        } catch (const QuarvelException &e) {
            ADD_FAILURE() << e.getMessage();
            continue;
        }
        EXPECT_LE(read.getClientTags().size(), c.mostTagBytes);
        const std::string written = read.toXml();
        // The written key may grow by its tags only. This bounds the rest of the key, which the
        // check of the tags does not see.
        EXPECT_LE(written.size(), c.text.size() + c.mostTagBytes);
        util::key::MsgKeyData again(global());
        // Leaves the test when the written text is refused, since "again" would then be an empty
        // key and the comparisons below would only add noise.
        ASSERT_NO_THROW(again = factory.readObject(written));
        EXPECT_EQ(again.toXml(), written);
        EXPECT_EQ(again.getClientTags(), read.getClientTags());
    }
}

// GoogleTest finds this function by the namespace of Reader, so it has to stay beside the struct.
// Without it a failure would show the bytes of the row instead of its name.
void PrintTo(const Reader &reader, std::ostream *out)
{
    *out << reader.name;
}

// Runs each TEST_P above once for each row of the table; a new kind of reader needs a new row and
// nothing else.
INSTANTIATE_TEST_SUITE_P(Readers, ReaderRobustnessTest, ::testing::ValuesIn(readers));

} // namespace
} // namespace org::quarvel::test
