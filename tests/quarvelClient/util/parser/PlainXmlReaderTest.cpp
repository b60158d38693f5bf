// Sax2Parser reads plain documents itself and leaves the rest to the XML library. These tests run
// both ways over every kind of text the readers get, and what a handler sees must not tell them
// apart.
#include "quarvelClient/util/parser/PlainXmlReader.h"

#include "quarvelClient/client/qos/PublishReturnQos.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/qos/ConnectQosFactory.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"
#include "quarvelClient/util/qos/StatusQosFactory.h"
#include "tests/quarvelClient/support/Console.h"
#include "tests/quarvelClient/support/EventRecorder.h"
#include "tests/quarvelClient/support/ModelTest.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace org::quarvel::test {
namespace {

using util::parser::PlainXmlReader;
using util::parser::Sax2Parser;

// The depth limit of the parser itself, so that the borders below lie exactly where its choice of
// reader changes.
constexpr int MAX_DEPTH = Sax2Parser::MAX_ELEMENT_DEPTH;

// The innermost element is empty and counts as a level: nested(3) is <k><k><k/></k></k>. The depth
// must be at least 1.
std::string nested(int depth)
{
    return repeated("<k>", depth - 1) + "<k/>" + repeated("</k>", depth - 1);
}

// The names are numbered because a repeated attribute would be refused for another reason than the
// count: withAttributes(2) is <a n0='0' n1='1'/>.
std::string withAttributes(int count)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
    return text + "/>";
}

std::string readFile(const std::filesystem::path &path)
{
    // Binary mode keeps line ends and odd bytes as they are stored. A file that cannot be opened
    // reads as an empty text; the minimum counts in the tests below catch that for the recorded
    // texts.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The texts of readerTexts.txt beside this file.
std::vector<std::string> recordedTexts()
{
    // A line "%%" opens a new text, and lines before the first one are ignored. Each further line
    // is added behind a line break, so "%%", "<a>", "</a>" first gives "\n<a>\n</a>" and, once the
    // leading break is cut, "<a>\n</a>". A text therefore has no line break at its end.
    std::vector<std::string> texts;
    std::istringstream lines(readFile(READER_TEXTS_FILE));
    for (std::string line; std::getline(lines, line);) {
        if (line == "%%")
            texts.emplace_back();
        else if (!texts.empty())
            texts.back() += "\n" + line; // the first line break goes below
    }
    // Erasing at position 0 is also valid for an empty text, which two "%%" lines in a row
    // produce.
    for (std::string &text : texts)
        text.erase(0, 1);
    return texts;
}

/// The fuzzer's seeds, without the byte that picks the reader.
std::vector<std::string> fuzzerSeeds()
{
    std::vector<std::string> texts;
    // Every entry must be a file of at least one byte, since substr(1) throws std::out_of_range on
    // an empty string. The directory order is unspecified, which does no harm because knownTexts()
    // sorts.
    for (const auto &entry : std::filesystem::directory_iterator(FUZZER_SEEDS_DIR))
        texts.push_back(readFile(entry.path()).substr(1));
    return texts;
}

/// What the readers of the driver make of a text and write again: the texts a client sends.
std::vector<std::string> rewritten(Global &global, const std::vector<std::string> &texts)
{
    util::key::MsgKeyFactory key(global);
    util::qos::MsgQosFactory msgQos(global);
    util::qos::StatusQosFactory statusQos(global);
    util::qos::ConnectQosFactory connectQos(global);
    // Each text goes through all four factories whatever its root element is, so one text can
    // yield up to four written forms. The factories are made once and reused for all texts; the
    // lambdas hold references to them and must not outlive this call.
    const std::function<std::string(const std::string &)> rewrites[] = {
        [&](const std::string &t) { return key.readObject(t).toXml(); },
        [&](const std::string &t) { return msgQos.readObject(t).toXml(""); },
        [&](const std::string &t) { return statusQos.readObject(t).toXml(""); },
        [&](const std::string &t) { return connectQos.readObject(t)->toXml(""); },
    };
    std::vector<std::string> written;
    for (const std::string &text : texts) {
        for (const auto &rewrite : rewrites) {
            // The try block surrounds a single rewrite, so a text that one factory refuses is
            // still offered to the others. An exception of another type is not caught and fails
            // the test.
            try {
                written.push_back(rewrite(text));
            } catch (const QuarvelException &) {
                // Only what a reader accepts is written again.
            }
        }
    }
    return written;
}

// One document at the edge of what the plain reader takes; plain is the answer expected of
// PlainXmlReader::accepts at MAX_DEPTH.
struct Border {
    const char *name;
    std::string text;
    bool plain;
};

// The plain texts come first, the others after them. Not plain does not mean malformed: comments,
// CDATA, entity references and a DOCTYPE are legal XML that is left to the library. A tab or line
// feed in a value is refused because XML turns it into a blank there. Limits come in pairs, such
// as 32 attributes against 33 and MAX_DEPTH against MAX_DEPTH + 1. The NUL case passes its length,
// 8, because a C string would end at the NUL.
const Border borders[] = {
    {"empty element", "<a/>", true},
    {"start and end tag", "<a></a>", true},
    {"text", "<a>x</a>", true},
    {"white space around the root", " \t\n<a/>\n\t ", true},
    {"white space in tags", "<a\n b = '1'\tc=\"2\"\n/>", true},
    {"white space in an end tag", "<a>x</a \n\t>", true},
    {"blanks in a value", "<a b='  one  two  '/>", true},
    {"empty value", "<a b=''/>", true},
    {"the other quote in a value", "<a b='\"' c=\"'\"/>", true},
    {"> in a value", "<a b='>'/>", true},
    {"> in text", "<a>a > b</a>", true},
    {"brackets in text", "<a>]] ] ]> ]]]</a>", true},
    {"white space as text", "<a> \t\n</a>", true},
    {"text beside elements", "<a>x<b/> y <c>z</c>\n</a>", true},
    {"every printable but < and &",
     "<a b='!\"#$%()*+,-./:;=>?@[\\]^_`{|}~'>!\"#$%'()*+,-./:;=>?@[\\]^_`{|}~</a>", true},
    {"name characters", "<_a.b-c:d9 e.f-g:h_0='1'/>", true},
    {"names that only contain xml", "<xm axml='1' x='2'><mxl/></xm>", true},
    {"names that differ in case", "<a b='1' B='2'/>", true},
    {"same name in other elements", "<a b='1'><c b='2'/></a>", true},
    {"deepest nesting", nested(MAX_DEPTH), true},
    {"most attributes", withAttributes(32), true},
    {"long text and value",
     "<a b='" + std::string(40000, 'x') + "'>" + std::string(40000, 'y') + "</a>", true},
    {"status QoS", "<qos><state id='OK'/><key oid='bench'/></qos>", true},

    {"nothing but blanks", "  ", false},
    {"no markup", "x", false},
    {"text before the root", "x<a/>", false},
    {"text after the root", "<a/>x", false},
    {"a second root", "<a/><b/>", false},
    {"unclosed root", "<a>", false},
    {"unclosed start tag", "<a", false},
    {"wrong end tag", "<a></b>", false},
    {"end tag alone", "</a>", false},
    {"entity reference", "<a>&amp;</a>", false},
    {"character reference in a value", "<a b='&#65;'/>", false},
    {"comment", "<a><!-- c --></a>", false},
    {"CDATA section", "<a><![CDATA[x]]></a>", false},
    {"XML declaration", "<?xml version='1.0'?><a/>", false},
    {"processing instruction", "<a><?x y?></a>", false},
    {"DOCTYPE", "<!DOCTYPE a><a/>", false},
    {"]]> in text", "<a>]]></a>", false},
    {"]]> in a value", "<a b=']]>'/>", false},
    {"carriage return", "<a>\r\n</a>", false},
    {"tab in a value", "<a b='1\t2'/>", false},
    {"line feed in a value", "<a b='1\n2'/>", false},
    {"< in a value", "<a b='<'/>", false},
    {"attribute twice", "<a b='1' c='2' b='3'/>", false},
    {"attributes without a blank between", "<a b='1'c='2'/>", false},
    {"value without quotes", "<a b=1/>", false},
    {"attribute without value", "<a b/>", false},
    {"unclosed value", "<a b='1/>", false},
    {"blank after <", "< a/>", false},
    {"blank inside />", "<a/ >", false},
    {"name starting with a digit", "<1a/>", false},
    {"name starting with -", "<-a/>", false},
    {"name starting with .", "<.a/>", false},
    {"name starting with :", "<:a/>", false},
    {"name starting with xml", "<xml/>", false},
    {"name starting with XmL", "<XmLa/>", false},
    {"namespace declaration", "<a xmlns='urn:a'/>", false},
    {"xml attribute", "<a xml:lang='en'/>", false},
    {"non-ASCII name", "<\xe4/>", false},
    {"non-ASCII text", "<a>\xe4</a>", false},
    {"UTF-8 text", "<a>\xc3\xa4</a>", false},
    {"byte order mark", "\xef\xbb\xbf<a/>", false},
    {"NUL", std::string("<a>\0</a>", 8), false},
    {"control character", "<a>\x01</a>", false},
    {"form feed", "<a>\f</a>", false},
    {"DEL", "<a>\x7f</a>", false},
    {"nested too deep", nested(MAX_DEPTH + 1), false},
    {"too many attributes", withAttributes(33), false},
};

// Adds the collected texts and the comparison of the two readers to the fixture, whose global()
// supplies the settings both of them read with.
class PlainXmlReaderTest : public ModelTest {
protected:
    /// Every text the tests know: the borders, those recorded, the seeds, and what the readers
    /// write of them.
    std::vector<std::string> knownTexts()
    {
        std::vector<std::string> texts = recordedTexts();
        for (const Border &border : borders)
            texts.push_back(border.text);
        for (const std::string &seed : fuzzerSeeds())
            texts.push_back(seed);
        // What the file leaves out.
        texts.insert(texts.end(), {"<a>\xff\xff</a>", "<a>&#x20AC;\xc3\xa4</a>",
                                   "<?xml version='1.0' encoding='UTF-8'?><a>\xe4\xff</a>",
                                   repeated("<key>", 100000) + repeated("</key>", 100000)});
        // The rewritten texts are gathered apart and appended afterwards, because rewritten()
        // walks over texts while it produces them.
        std::vector<std::string> written;
        captureConsole([&] { written = rewritten(global(), texts); }); // odd values are reported
        texts.insert(texts.end(), written.begin(), written.end());
        // Different sources give equal texts, above all the rewritten ones. The set drops the
        // repeats, so the size checked by the caller counts distinct texts, and their order no
        // longer depends on the directory.
        const std::set<std::string> distinct(texts.begin(), texts.end());
        return {distinct.begin(), distinct.end()};
    }

    /// Reads each text both ways; returns how many were plain.
    int expectSameEvents(const std::vector<std::string> &texts)
    {
        int plain = 0;
        for (const std::string &text : texts) {
            // Cut to 200 characters because some texts are far longer, such as the 100000 nested
            // keys.
            SCOPED_TRACE(text.substr(0, 200));
            // The bool adds 1 for an accepted text. The count matters to the callers: for a text
            // that is not plain both paths end in the library, so only the plain ones compare two
            // different readers.
            plain += PlainXmlReader::accepts(text, MAX_DEPTH);
            EXPECT_EQ(readEvents(global(), text, Path::chosen),
                      readEvents(global(), text, Path::library));
        }
        return plain;
    }
};

TEST_F(PlainXmlReaderTest, TakesOnlyPlainDocuments)
{
    // The name of the border is printed on failure, since several texts are huge or unprintable.
    for (const Border &border : borders)
        EXPECT_EQ(PlainXmlReader::accepts(border.text, MAX_DEPTH), border.plain) << border.name;
    EXPECT_FALSE(PlainXmlReader::accepts("", MAX_DEPTH));
    // The limit is inclusive: three levels pass a limit of 3, four do not, and a limit of 0
    // refuses even a lone root element.
    EXPECT_TRUE(PlainXmlReader::accepts(nested(3), 3));
    EXPECT_FALSE(PlainXmlReader::accepts(nested(4), 3));
    EXPECT_FALSE(PlainXmlReader::accepts("<a/>", 0));
}

TEST_F(PlainXmlReaderTest, GivesTheSameEventsAsTheLibrary)
{
    const std::vector<std::string> texts = knownTexts();
    // The minimum counts keep the test from passing on next to nothing, for instance when the file
    // of recorded texts is not found. The second one demands that more than 200 texts really took
    // the plain path.
    ASSERT_GT(texts.size(), 400u);
    EXPECT_GT(expectSameEvents(texts), 200);
}

TEST_F(PlainXmlReaderTest, GivesTheSameEventsInEveryEncodingThatKeepsAscii)
{
    const std::vector<std::string> texts = recordedTexts();
    // In these encodings an ASCII byte stands for the same character, so a plain text, which is
    // pure ASCII, means the same in all of them.
    for (const char *encoding : {"UTF-8", "us-ascii", "ISO-8859-1"}) {
        SCOPED_TRACE(encoding);
        configure({{"quarvel/encoding", encoding}});
        EXPECT_GT(expectSameEvents(texts), 100);
    }
}

TEST_F(PlainXmlReaderTest, LeavesOtherEncodingsToTheLibrary)
{
    // The four bytes of "<a/>" look plain but do not spell that document in UTF-16. Both paths
    // must therefore report the same failure; a plain reader that ignored the encoding would
    // succeed here.
    configure({{"quarvel/encoding", "UTF-16"}});
    const Reading reading = readEvents(global(), "<a/>", Path::chosen);
    EXPECT_EQ(reading, readEvents(global(), "<a/>", Path::library));
    EXPECT_THAT(reading.outcome, HasSubstr("internal.unknown"));
}

TEST_F(PlainXmlReaderTest, StopsWhereTheLibraryStopsWhenTheReaderThrows)
{
    for (const std::string &text : recordedTexts()) {
        // Other texts would go to the library on both paths and compare it with itself.
        if (!PlainXmlReader::accepts(text, MAX_DEPTH))
            continue;
        SCOPED_TRACE(text);
        // A full run through the library tells how many events the text has, and with that at
        // which positions a handler can throw.
        const auto events = readEvents(global(), text, Path::library).events.size();
        // Each kind of exception is thrown at each event in turn, counted from 1: a text of 4
        // events gives 12 pairs of runs. Comparing whole readings covers both the events seen
        // before the stop and the way the failure is reported.
        for (const Stop stop : {Stop::stopParse, Stop::quarvelException, Stop::stdException}) {
            for (int at = 1; at <= static_cast<int>(events); ++at) {
                EXPECT_EQ(readEvents(global(), text, Path::chosen, stop, at),
                          readEvents(global(), text, Path::library, stop, at))
                    << "stop " << static_cast<int>(stop) << " at " << at;
            }
        }
    }
}

// Guards the choice of the path rather than the result: if one of these everyday texts stopped
// being plain, the library would still read it and the comparisons above would still hold. Only
// this test would notice.
TEST_F(PlainXmlReaderTest, TakesTheTextsOfEveryRequestAndUpdate)
{
    util::key::MsgKeyData key(global());
    key.setOid("bench");
    key.setContentMime("text/plain");
    // Priority, life time and a client property are set so that the written QoS holds more than
    // its defaults. The property is a plain word that needs no escaping.
    util::qos::MsgQosData qos(global());
    qos.setPriority(util::HIGH_PRIORITY);
    qos.setLifeTime(60000);
    qos.addClientProperty("name", std::string("value"));
    const std::string texts[] = {
        "<qos><state id='OK'/><key oid='bench'/></qos>",
        "<qos><state id='OK'/><subscribe id='__subId:1'/></qos>",
        "<qos><session name='/node/test/client/tev/1' sessionId='s1'/><reconnected/></qos>",
        key.toXml(),
        qos.toXml(""),
        client::qos::PublishReturnQos(global()).toXml(),
    };
    for (const std::string &text : texts)
        EXPECT_TRUE(PlainXmlReader::accepts(text, MAX_DEPTH)) << text;
}

} // namespace
} // namespace org::quarvel::test
