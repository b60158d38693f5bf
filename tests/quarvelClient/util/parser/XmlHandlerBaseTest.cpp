/*
 * Parses small documents through a recording handler and compares the events, error codes and log
 * lines that come out. The recorder turns a whole parse into one string, so a case is just a text
 * and its expected events. A handler that throws shows how exceptions are translated or end the
 * parse early. Settings changed between reads cover the encodings, and further tests cover the
 * attribute limit, external DTDs and the start of the XML library.
 */
#include "quarvelClient/util/parser/XmlHandlerBase.h"

#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/parser/Sax2Parser.h"
#include "tests/quarvelClient/support/Console.h"
#include "tests/quarvelClient/support/ModelTest.h"
#include "tests/quarvelClient/support/Threads.h"

#include <climits>

#include <iconv.h>

namespace org::quarvel::test {
namespace {

using util::parser::AttributeMap;
using util::parser::XmlHandlerBase;

/// Writes the events down, and can fail at the element "fail".
class Recorder : public XmlHandlerBase {
public:
    using XmlHandlerBase::XmlHandlerBase;

    // init() runs the whole parse and calls the handlers below before it returns. Events are
    // cleared first, so one recorder can read many texts. If the parse throws, the exception
    // passes through and events keeps what came before it.
    std::string read(const std::string &text)
    {
        events.clear();
        init(text);
        return events;
    }

    void startElement(const std::string &name, const AttributeMap &attrs) override
    {
        // The call comes before the element is recorded, so an element whose fail() throws leaves
        // no trace in events. A test must set fail before it reads such an element; calling an
        // empty std::function throws std::bad_function_call.
        if (name == "fail")
            fail();
        events += getStartElementAsString(name, attrs);
    }

    void endElement(const std::string &name) override
    {
        // The collected text stands in brackets before the name of the ended element. It is
        // cleared here, or the text of a child would show again at the end tag of its parent.
        events += "[" + characterBuffer_.text() + "]/" + name;
        clearCharacters();
    }

    std::string events;
    std::function<void()> fail;
};

/// The text in the EBCDIC code page 37, which moves every ASCII character.
std::string ebcdic(const std::string &text)
{
    // iconv_open takes the target first and the source second.
    iconv_t convert = iconv_open("IBM037", "ISO-8859-1");
    EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1));
    // Both code pages use one byte per character, so the output has exactly the size of the input.
    std::string in = text, out(text.size(), '\0');
    char *from = in.data(), *to = out.data();
    size_t left = in.size(), room = out.size();
    // A result of 0 means that every character was converted and none was replaced by a
    // substitute.
    EXPECT_EQ(iconv(convert, &from, &left, &to, &room), 0u);
    iconv_close(convert);
    return out;
}

using XmlHandlerBaseTest = ModelTest;

TEST_F(XmlHandlerBaseTest, ReportsElementsAttributesAndText)
{
    // A SAX parser may deliver long text in several pieces; this length checks that they are
    // joined without loss.
    const std::string longText(40000, 'x');
    // Attributes come out ordered by name and with their values trimmed. Text is trimmed at its
    // ends, but blanks inside CDATA stay: " <![CDATA[ <b> ]]> " gives " <b> ". An escaped
    // "<![CDATA[" is mere text. The configured encoding wins over the declared one, as the bytes
    // e4 ff are not valid UTF-8 and still come back unchanged.
    const struct {
        std::string text;
        std::string events;
    } cases[] = {
        {"", ""},
        {"<a oid=' 1 ' domain=\"it's\"/>", "<a domain='it&apos;s' oid='1' >[]/a"},
        {"<a>\n Tom &amp; Jerry &lt; 3 </a>", "<a >[Tom & Jerry < 3]/a"},
        {"<a> <![CDATA[ <b> ]]> </a>", "<a >[ <b> ]/a"},
        {"<a>&lt;![CDATA[x]]&gt;</a>", "<a >[<![CDATA[x]]>]/a"},
        {"<n:a xmlns:n='urn:n'/>", "<n:a xmlns:n='urn:n' >[]/n:a"},
        {"<?xml version='1.0' encoding='UTF-8'?><a>\xe4\xff</a>", "<a >[\xe4\xff]/a"},
        {"<a b='" + longText + "'>" + longText + "</a>",
         "<a b='" + longText + "' >[" + longText + "]/a"},
    };
    Recorder recorder(global());
    for (const auto &c : cases)
        EXPECT_EQ(recorder.read(c.text), c.events);
    EXPECT_EQ(takeProblems(), "");
}

TEST_F(XmlHandlerBaseTest, UsesTheConfiguredEncoding)
{
    Recorder recorder(global());
    // The recorder already exists when the setting changes, so the encoding has to be looked up
    // for each read and not once in the constructor.
    configure({{"quarvel/encoding", "UTF-8"}});
    // The character reference 20AC is written as the three UTF-8 bytes e2 82 ac, and the two bytes
    // after it come back as they were.
    EXPECT_EQ(recorder.read("<a>&#x20AC;\xc3\xa4</a>"), "<a >[\xe2\x82\xac\xc3\xa4]/a");
    // The byte ff occurs in no valid UTF-8 text.
    EXPECT_THROW(recorder.read("<a>\xff\xff</a>"), QuarvelException);

    configure({{"quarvel/encoding", "no-such-encoding"}});
    // An unknown encoding counts as a fault of the configuration, not of the document, and is also
    // logged.
    EXPECT_EQ(failureOf([&] { recorder.read("<a/>"); }).getErrorCodeStr(), "user.configuration");
    EXPECT_THAT(takeProblems(),
                HasSubstr("ERROR Creation of XMLTranscoder with encoding='no-such-encoding'"));
}

TEST_F(XmlHandlerBaseTest, RefusesAnElementOfMoreAttributesThanRealTextsHold)
{
    constexpr int most = util::parser::Sax2Parser::MAX_ATTRIBUTES;
    const auto element = [](int count) { return elementWithAttributes("b", count); };
    // One "=" more than an element may have attributes. Counting these signs without regard to
    // where they stand would refuse the last two cases, which must pass.
    const std::string equals = repeated("x=1 ", most + 1);
    // The cases try to mislead a count made on the raw text: "<" and quotes inside comments,
    // CDATA, instructions and entity values must neither hide a crowded element nor make an
    // innocent one look crowded. An element of exactly MAX_ATTRIBUTES attributes still passes.
    const struct {
        const char *name;
        std::string text;
        bool refused;
    } cases[] = {
        {"the most", "<a>" + element(most) + "</a>", false},
        {"one more", "<a>" + element(most + 1) + "</a>", true},
        {"one more, by the library", "<a>&amp;" + element(most + 1) + "</a>", true},
        {"many", "<a>" + element(50000) + "</a>", true},
        {"many behind markup that others hold",
         "<?p <x?><!-- <x --><a><![CDATA[<x]]>" + element(50000) + "</a>", true},
        {"many behind a DOCTYPE", "<!DOCTYPE a [<!ENTITY e '<!--'>]><a>" + element(50000) + "</a>",
         true},
        {"many behind a DOCTYPE that ends at a quoted \"]>\"",
         "<!DOCTYPE a [<!ENTITY e ']><a>" + element(50000) + "</a>", true},
        {"= in text, values, CDATA, comments and instructions",
         "<?p " + equals + "?><a b='" + equals + "'>" + equals + "<![CDATA[" + equals + "]]><!-- " +
             equals + " --></a>",
         false},
        {"= in a DOCTYPE and in the comments and CDATA after it",
         "<!DOCTYPE a [<!ENTITY e '" + equals + "'><!-- " + equals + " -->]><!-- " + equals +
             " --><a><!-- " + equals + " --><![CDATA[" + equals + "]]></a>",
         false},
    };
    Recorder recorder(global());
    // In IBM037 even "<" and "=" have other byte values, so a count of ASCII bytes would find
    // nothing there.
    for (const char *encoding : {"ISO-8859-1", "UTF-8", "IBM037"}) {
        configure({{"quarvel/encoding", encoding}});
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(encoding) + ": " + c.name);
            // Comparing with a std::string compares the characters; two char pointers would
            // compare addresses.
            const std::string text = encoding == std::string("IBM037") ? ebcdic(c.text) : c.text;
            if (!c.refused) {
                EXPECT_NO_THROW(recorder.read(text));
                continue;
            }
            const QuarvelException e = failureOf([&] { recorder.read(text); });
            EXPECT_EQ(e.getErrorCodeStr(), "user.illegalArgument");
            EXPECT_EQ(e.getEmbeddedMessage(),
                      "An element has more than " + std::to_string(most) + " attributes");
        }
    }
}

/// An encoding that shifts into a two-byte set and back: each text, and each name, value and text
/// reported, must start in the first set and end there, whatever the text before left open.
TEST_F(XmlHandlerBaseTest, ReadsEachTextOfAShiftingEncodingFromItsFirstSet)
{
    // ESC $ B switches to the two-byte set and ESC ( B back to ASCII. The four bytes between them,
    // "F|K\", are two characters and no markup, although they look like ASCII.
    const std::string kanji = "\x1b$BF|K\\\x1b(B"; // two characters of the two-byte set
    const std::string leftShifted = "<a/>\x1b$B";  // ends in the two-byte set
    const struct {
        const char *name;
        std::string text;
        std::string events;
    } cases[] = {
        {"text", "<a>" + kanji + "</a>", "<a >[" + kanji + "]/a"},
        {"value and the elements after it", "<a b='" + kanji + "'><c/></a>",
         "<a b='" + kanji + "' ><c >[]/c[]/a"},
        {"name", "<a" + kanji + "/>", "<a" + kanji + " >[]/a" + kanji},
    };
    Recorder recorder(global());
    configure({{"quarvel/encoding", "ISO-2022-JP"}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same text is read before and after one that ends shifted. If the converter kept its
        // state, the "<" opening the next text would be taken for half of a two-byte character.
        EXPECT_EQ(recorder.read(c.text), c.events);
        EXPECT_EQ(recorder.read(leftShifted), "<a >[]/a");
        EXPECT_EQ(recorder.read(c.text), c.events);
    }
    // The count of attributes sees the text as the library does.
    constexpr int most = util::parser::Sax2Parser::MAX_ATTRIBUTES;
    // Run after a text that ends in ASCII and after one that ends shifted, because a count
    // starting in the wrong set would miss the attributes.
    for (const std::string &before : {std::string("<a/>"), leftShifted}) {
        recorder.read(before);
        const QuarvelException e =
            failureOf([&] { recorder.read(elementWithAttributes("b", most + 1)); });
        EXPECT_EQ(e.getEmbeddedMessage(),
                  "An element has more than " + std::to_string(most) + " attributes");
    }
}

TEST_F(XmlHandlerBaseTest, DoesNotLoadAnExternalDtd)
{
    // The DTD gives the element a default attribute, so loading it would show up as <a
    // loaded='yes' > in the events.
    writeFile("a.dtd", "<!ATTLIST a loaded CDATA 'yes'>");
    const std::string uri = "'file://" + std::filesystem::absolute("a.dtd").string() + "'";
    Recorder recorder(global());
    // The DTD is named in two ways, as the external subset of the DOCTYPE and through a parameter
    // entity inside the internal subset. Neither may be loaded, and neither may make the parse
    // fail.
    EXPECT_EQ(recorder.read("<!DOCTYPE a SYSTEM " + uri + "><a/>"), "<a >[]/a");
    EXPECT_EQ(recorder.read("<!DOCTYPE a [<!ENTITY % p SYSTEM " + uri + ">%p;]><a/>"), "<a >[]/a");
}

TEST_F(XmlHandlerBaseTest, NamesThePlaceOfASyntaxError)
{
    Recorder recorder(global());
    const auto e = failureOf([&] { recorder.read("<a>\n\n<b></a>"); });
    EXPECT_EQ(e.getErrorCodeStr(), "internal.unknown");
    EXPECT_EQ(e.getNode(), "XmlHandlerBase::parse");
    EXPECT_THAT(e.getEmbeddedMessage(),
                ::testing::MatchesRegex(
                    "parse: fatalError exception. message:quarvel:line=3/col=[0-9]+ .*'b'.*\n"));
    // The log ends with the document that failed, so the reported line can be looked up there.
    EXPECT_THAT(takeProblems(), ::testing::EndsWith("\n<a>\n\n<b></a>\n"));
}

TEST_F(XmlHandlerBaseTest, TranslatesWhatAReaderThrows)
{
    // Messages made for foreign exceptions end with the document, in which the session id is
    // masked.
    const std::string echo = ": <fail sessionId='***'/>";
    // A QuarvelException keeps its own code and message and gets no echo. A std::exception becomes
    // user.illegalArgument; a thrown string, char pointer or number becomes internal.unknown.
    const struct {
        std::function<void()> fail;
        const char *errorCode;
        std::string message;
    } cases[] = {
        {[] { throw QuarvelException(util::USER_PUBLISH, "n", "own"); }, "user.publish", "own"},
        {[] { throw std::runtime_error("why"); }, "user.illegalArgument",
         "std:exception: why" + echo},
        {[] { throw std::string("why"); }, "internal.unknown",
         "string exception. message:why" + echo},
        {[] { throw "why"; }, "internal.unknown", "char *exception. message:why" + echo},
        {[] { throw 7; }, "internal.unknown", "Unknown parse exception" + echo},
    };
    Recorder recorder(global());
    for (const auto &c : cases) {
        recorder.fail = c.fail;
        const auto e = failureOf([&] { recorder.read("<fail sessionId='s3cret'/>"); });
        EXPECT_EQ(e.getErrorCodeStr(), c.errorCode);
        EXPECT_EQ(e.getEmbeddedMessage(), c.message);
    }
}

TEST_F(XmlHandlerBaseTest, AReaderCanStopTheParse)
{
    Recorder recorder(global());
    recorder.fail = [] { throw util::StopParseException(); };
    // The stop is not an error for the caller: init() returns, and the events up to that point
    // remain. <fail> itself, <b/> and the end tags are missing. The stop still leaves a line in
    // the log.
    EXPECT_EQ(recorder.read("<a><fail/><b/></a>"), "<a >");
    EXPECT_EQ(takeProblems(),
              "ERROR StopParseException: Parsing execution stopped half the way \n");
}

TEST_F(XmlHandlerBaseTest, ConvertsAttributesAndValues)
{
    const AttributeMap attrs{{"padded", " 12 "}, {"word", "x"}, {"huge", "99999999999"}};
    int number = -1;
    // An absent attribute returns false and leaves the variable alone, so a caller can preset its
    // default.
    EXPECT_FALSE(XmlHandlerBase::getIntAttr(attrs, "absent", number));
    EXPECT_EQ(number, -1);
    // A present attribute returns true even if it is no number: "x" gives 0, and a value too large
    // for an int gives INT_MAX.
    for (const auto &[name, expected] : {std::pair{"padded", 12}, {"word", 0}, {"huge", INT_MAX}}) {
        EXPECT_TRUE(XmlHandlerBase::getIntAttr(attrs, name, number));
        EXPECT_EQ(number, expected);
    }
    std::int64_t nanos = 0;
    // Timestamps are stricter than ints: the same "x" throws instead of becoming 0.
    EXPECT_THROW(XmlHandlerBase::getTimestampAttr(attrs, "word", nanos), util::bad_lexical_cast);

    // Empty text gives 0 silently, whereas "12x" gives 0, not 12, and is reported.
    EXPECT_EQ(captureConsole([] {
                  EXPECT_EQ(XmlHandlerBase::getIntValue(""), 0);
                  EXPECT_EQ(XmlHandlerBase::getLongValue("12x"), 0);
              }).err,
              "XmlHandlerBase:: Conversion from 12x to long failed\n");
}

TEST_F(XmlHandlerBaseTest, StartsTheXmlLibraryFromSeveralThreadsAndAgainAfterShutdown)
{
    // Each call makes its own recorder, so the threads meet only in the library and the shared
    // global.
    const auto parse = [&](int) { EXPECT_EQ(Recorder(global()).read("<a/>"), "<a >[]/a"); };
    inParallel(4, parse);

    // After the shutdown the next parse has to start the library again. init() must come first,
    // and it also leaves the manager running for the tests that follow.
    util::Object_Lifetime_Manager::fini();
    util::Object_Lifetime_Manager::init();
    parse(0);
}

} // namespace
} // namespace org::quarvel::test
