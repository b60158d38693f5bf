/*
 * Parses an XML text and passes its events to an XmlHandlerBase as strings in the configured
 * encoding. A plain document in an encoding that keeps ASCII goes to PlainXmlReader; other texts
 * go through a Xerces-C reader, whose callbacks here convert names, values and text. The reader
 * and its transcoder form one Tools object, which a parser takes from a shared pool or builds, and
 * which the destructor gives back unless a parse spoilt it. run() ties this together: it picks the
 * path, resets the state of the last text and turns foreign exceptions into QuarvelException.
 */
#include "quarvelClient/util/parser/Sax2Parser.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/parser/PlainXmlReader.h"
#include "quarvelClient/util/parser/XmlSecrets.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace org::quarvel::util::parser {

using namespace xercesc;

namespace {

constexpr const char *ME = "Sax2Parser";
// Conversions in both directions go in blocks of this size, and makeTranscoder() asks the library
// for a transcoder of the same block size.
constexpr XMLSize_t BLOCK_SIZE = 16384;

/// For encoding names and the like, which are ASCII.
std::basic_string<XMLCh> widen(std::string_view ascii)
{
    return {ascii.begin(), ascii.end()};
}

// True for encodings in which a byte below 0x80 stands for the ASCII character and for nothing
// else, so that markup can be searched byte by byte. Case does not matter: "UTF-8" counts as
// "utf-8".
bool keepsAscii(std::string encoding)
{
    StringTrim::toLowerCase(encoding);
    return encoding == "iso-8859-1" || encoding == "utf-8" || encoding == "us-ascii";
}

[[noreturn]] void failParse(const ErrorCode &code, const std::string &message)
{
    throw QuarvelException(code, std::string(ME) + "::parse", message);
}

std::unique_ptr<SAX2XMLReader> createReader()
{
    std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
    // This scanner skips a DOCTYPE unread. A security manager would not do: it counts neither
    // parameter entities nor the size of what is expanded.
    reader->setProperty(XMLUni::fgXercesScannerName, const_cast<XMLCh *>(XMLUni::fgWFXMLScanner));
    // With validation, schemas and external DTDs off, a text is checked for being well-formed, not
    // against a grammar.
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    // Namespace declarations then arrive as plain attributes and can be written again.
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    return reader;
}

/// True when a start tag of the text holds more than Sax2Parser::MAX_ATTRIBUTES attributes, in one
/// pass. An attribute has its "=" outside quotes, and a start tag holds no "<", so counting from
/// each "<" to the next ">" outside quotes, or to the next "<", takes in every start tag whole.
/// Comments, CDATA sections and processing instructions are passed over to their ends, a DOCTYPE
/// as the library skips it: to "[" or ">", past the next "]" after a "[", then past the next ">".
/// Whatever ends differently from that is refused by the library before it reads another tag.
template <class Char>
bool hasTooManyAttributes(std::basic_string_view<Char> text)
{
    using View = std::basic_string_view<Char>;
    const auto startsWith = [&](const char *ascii, std::size_t at) {
        for (; *ascii != '\0'; ++ascii, ++at) {
            // The end is tested at each character, so a text that breaks off within "<!--" gives
            // false.
            if (at == text.size() || text[at] != static_cast<Char>(*ascii))
                return false;
        }
        return true;
    };
    const auto skipPast = [&](const char *ascii, std::size_t from) {
        const std::basic_string<Char> end(ascii, ascii + std::strlen(ascii));
        const std::size_t found = text.find(end, from);
        // A missing end gives npos, which ends the main loop.
        return found == View::npos ? found : found + end.size();
    };
    const auto skipDoctype = [&](std::size_t from) {
        std::size_t at = from;
        while (at < text.size() && text[at] != '[' && text[at] != '>')
            ++at;
        // In a DOCTYPE such as a [<!ENTITY b "c">] the first ">" belongs to the declaration inside
        // the brackets. Going to "]" first keeps it from being taken for the end.
        if (at < text.size() && text[at] == '[')
            at = text.find(']', at);
        return at == View::npos ? at : skipPast(">", at);
    };
    for (std::size_t at = text.find('<'); at != View::npos; at = text.find('<', at)) {
        if (startsWith("<!--", at)) {
            at = skipPast("-->", at + 4);
        } else if (startsWith("<![CDATA[", at)) {
            at = skipPast("]]>", at + 9);
        } else if (startsWith("<?", at)) {
            at = skipPast("?>", at + 2);
        } else if (startsWith("<!DOCTYPE", at)) {
            at = skipDoctype(at + 9);
        } else {
            // For a start tag that reads a b='1=2' c='3' the count is 2, as the "=" within quotes
            // is passed over. End tags come through here too.
            int count = 0;
            Char quote = 0;
            // Stops at "<" even within quotes, where XML forbids it. The outer search then resumes
            // at that very character, so a tag starting there is counted as well.
            for (++at; at < text.size() && text[at] != '<'; ++at) {
                const Char c = text[at];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '\'' || c == '"') {
                    quote = c;
                } else if (c == '>') {
                    // The position stays on ">", from which the outer search goes on to the next
                    // "<".
                    break;
                } else if (c == '=' && ++count > Sax2Parser::MAX_ATTRIBUTES) {
                    return true;
                }
            }
        }
    }
    return false;
}

/// XML 1.1 lets a reference bring in a control character that the XML 1.0 we write cannot carry,
/// not even as a reference.
void refuseControls(const XMLCh *chars, XMLSize_t length)
{
    // U+0001, for example, is refused, while tab, line feed and carriage return pass.
    for (XMLSize_t i = 0; i < length; ++i) {
        const XMLCh c = chars[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            failParse(USER_ILLEGAL_ARGUMENT, std::string("The text holds the control character ") +
                                                 code + ", which cannot be written back");
        }
    }
}

/// Notes a text that declares XML 1.1: the reader then keeps reading later texts by its rules
/// (a raw 0x85 becomes a line feed), so it is not used again.
struct VersionWatch : XMLDocumentHandler {
    // The interface demands all these methods; the watch acts on XMLDecl() alone.
    void docCharacters(const XMLCh *, XMLSize_t, bool) override {}
    void docComment(const XMLCh *) override {}
    void docPI(const XMLCh *, const XMLCh *) override {}
    void endDocument() override {}
    void endElement(const XMLElementDecl &, unsigned int, bool, const XMLCh *) override {}
    void endEntityReference(const XMLEntityDecl &) override {}
    void ignorableWhitespace(const XMLCh *, XMLSize_t, bool) override {}
    void resetDocument() override {}
    void startDocument() override {}
    void startElement(const XMLElementDecl &, unsigned int, const XMLCh *,
                      const RefVectorOf<XMLAttr> &, XMLSize_t, bool, bool) override
    {
    }
    void startEntityReference(const XMLEntityDecl &) override {}
    void XMLDecl(const XMLCh *version, const XMLCh *, const XMLCh *, const XMLCh *) override
    {
        // Once set, it stays so until run() clears it before the next text.
        declaredXml11 = declaredXml11 || XMLString::equals(version, u"1.1");
    }

    bool declaredXml11 = false;
};

} // namespace

// What a parser needs of the library, made for one encoding. One parser at a time owns it, from
// takeTools() until the destructor returns it to the pool or deletes it.
struct Sax2Parser::Tools {
    std::string encoding;
    std::unique_ptr<XMLTranscoder> transcoder;
    // Set by the first library run. If the encoding does not keep ASCII, the next run then starts
    // with a new transcoder.
    bool transcoderUsed = false;
    std::string blank;         // a blank in the encoding, written from the first character set
    VersionWatch versionWatch; // outlives the reader
    std::unique_ptr<SAX2XMLReader> reader;
};

// The pool that the parsers of the process share. The mutex guards the list, not the tools, which
// belong to no parser while they lie here.
struct Sax2Parser::IdleTools {
    static constexpr size_t MAX = 16;

    std::mutex mutex;
    std::vector<std::unique_ptr<Tools>> tools;
};

Sax2Parser::IdleTools &Sax2Parser::idleTools()
{
    static auto *idle = new IdleTools; // never destroyed: a parser may end during exit
    return *idle;
}

// Empties the pool; it has to run while the library is still up, as in the destructor of
// ParserFactory. The list is swapped out under the lock and deleted after it, so that no other
// thread waits for the readers to be destroyed.
void Sax2Parser::releaseIdleReaders()
{
    std::vector<std::unique_ptr<Tools>> released;
    {
        std::lock_guard lock(idleTools().mutex);
        released.swap(idleTools().tools);
    }
}

Sax2Parser::~Sax2Parser()
{
    // Without tools the parser has read nothing but plain documents. Spoilt tools are deleted
    // along with the parser.
    if (!tools_ || toolsSpoilt_)
        return;
    // The reader outlives this parser in the pool and must not keep pointers to it.
    tools_->reader->setContentHandler(nullptr);
    tools_->reader->setErrorHandler(nullptr);
    tools_->reader->setLexicalHandler(nullptr);
    IdleTools &idle = idleTools();
    std::lock_guard lock(idle.mutex);
    // When the pool is full, tools_ keeps its object, which then goes with the parser.
    if (idle.tools.size() < IdleTools::MAX)
        idle.tools.push_back(std::move(tools_));
}

// The handler must not be null, since its log is fetched here, and it must stay alive while texts
// are parsed. If the encoding does not keep ASCII, the tools are taken at once, so an unknown name
// fails here and not at the first text.
Sax2Parser::Sax2Parser(Global &global, XmlHandlerBase *handler)
    : I_Parser(handler), log_(handler->getLog()),
      encoding_(global.getProperty().getStringProperty("quarvel/encoding", "iso-8859-1", true)),
      keepsAscii_(keepsAscii(encoding_))
{
    // The transcoders of these encodings are built into the library and are always made, so a
    // plain document, which needs no tools, does not fetch them.
    if (!keepsAscii_)
        takeTools();
}

// Fills tools_ from the pool if it holds a set for this encoding. Otherwise a new set is built
// after the lock is released, so other parsers need not wait for it.
void Sax2Parser::takeTools()
{
    {
        IdleTools &idle = idleTools();
        std::lock_guard lock(idle.mutex);
        for (auto tools = idle.tools.rbegin(); tools != idle.tools.rend(); ++tools) {
            // Compared as written: "UTF-8" and "utf-8" do not share their tools.
            if ((*tools)->encoding == encoding_) {
                tools_ = std::move(*tools);
                // std::next(tools).base() is the forward iterator to the element that the reverse
                // iterator stands on. Erasing it removes the empty pointer that the move left.
                idle.tools.erase(std::next(tools).base());
                return;
            }
        }
    }
    if (log_.call())
        log_.trace(ME, "Creating new Sax2Parser");

    auto tools = std::make_unique<Tools>();
    tools->encoding = encoding_;
    tools->transcoder = makeTranscoder();
    const XMLCh blank = u' ';
    // This has to be the transcoder's first output, while it is still in its first character set;
    // transcode() compares later output with it.
    tools->blank = transcodeWith(*tools->transcoder, &blank, 1, XMLTranscoder::UnRep_RepChar);
    tools->reader = createReader();
    tools->reader->installAdvDocHandler(&tools->versionWatch);
    // Assigned last: if a step above throws, tools_ stays empty and the next attempt starts
    // afresh.
    tools_ = std::move(tools);
}

std::unique_ptr<XMLTranscoder> Sax2Parser::makeTranscoder() const
{
    XMLTransService::Codes result = XMLTransService::InternalFailure;
    std::unique_ptr<XMLTranscoder> transcoder(
        XMLPlatformUtils::fgTransService->makeNewTranscoderFor(widen(encoding_).c_str(), result,
                                                               BLOCK_SIZE));
    const std::string code = std::to_string(result);
    // A null transcoder counts as a failure even when the code says Ok.
    if (result != XMLTransService::Ok || !transcoder) {
        const std::string failure =
            "Creation of XMLTranscoder with encoding='" + encoding_ + "' failed with ";
        log_.error(ME, failure + "error code " + code +
                           ". Please check your SAX parser setting '-quarvel/encoding'");
        throw QuarvelException(USER_CONFIGURATION, ME, failure + code);
    }
    if (log_.trace())
        log_.trace(ME, "Created XMLTranscoder res=" + code + " with encoding=" + encoding_);
    return transcoder;
}

// An empty text raises no event here, whereas parse() would hand it to the library, which demands
// a root element.
void Sax2Parser::init(const std::string &xmlData)
{
    if (!xmlData.empty())
        parse(xmlData);
}

void Sax2Parser::parse(const std::string &xmlData)
{
    run(xmlData, keepsAscii_);
}

// Takes the library's path even for a text that PlainXmlReader would accept.
void Sax2Parser::parseWithLibrary(const std::string &xmlData)
{
    run(xmlData, false);
}

// Reads one text by either path. The handler must not start another parse on this same parser
// meanwhile, because depth_, document_ and the tools serve one text at a time.
void Sax2Parser::run(const std::string &xmlData, bool mayReadPlain)
{
    // Setting the library up for a text costs several times what reading a short key or QoS does.
    const bool plain = mayReadPlain && PlainXmlReader::accepts(xmlData, MAX_ELEMENT_DEPTH);
    if (!plain && !tools_)
        takeTools();
    // Some encodings shift between character sets, and a transcoder stays in the set that its
    // last text left it in; each text starts in the first.
    if (!plain && !keepsAscii_ && tools_->transcoderUsed)
        tools_->transcoder = makeTranscoder();
    if (!plain)
        tools_->transcoderUsed = true;
    // Kept for getMessageText(), which needs the document to mask what a library message quotes
    // from it.
    document_ = xmlData;
    depth_ = 0;
    // A lambda, so the masked copy is made just for the messages that use it.
    const auto echo = [&] { return ": " + xml::maskSecrets(xmlData); };
    try {
        if (plain) {
            readPlain(xmlData);
        } else {
            // Comes before the tools are marked as spoilt: a refusal at this point has not touched
            // the reader, which can still go back to the pool.
            limitAttributes(xmlData);
            // Presumed spoilt until the reader returns. An exception skips the assignment after
            // runReader(), so a reader that was stopped halfway is not pooled.
            toolsSpoilt_ = true;
            tools_->versionWatch.declaredXml11 = false;
            runReader(xmlData);
            toolsSpoilt_ = tools_->versionWatch.declaredXml11;
        }
    } catch (const StopParseException &) {
        // This exception ends the parse without an error: the caller gets a normal return, with
        // whatever the handler had gathered by then.
        logStoppedParse(log_, ME);
    } catch (const QuarvelException &) {
        // Errors raised by the handler or by failParse() keep their own code and message.
        throw;
    } catch (const SAXParseException &e) {
        failParse(USER_ILLEGAL_ARGUMENT, "SAXParseException" + getLocationString(e) + ": " +
                                             getMessageText(e.getMessage()));
    } catch (const SAXNotRecognizedException &e) {
        failParse(USER_ILLEGAL_ARGUMENT,
                  "SAXNotRecognizedException: " + getMessageText(e.getMessage()));
    } catch (const SAXNotSupportedException &e) {
        failParse(USER_ILLEGAL_ARGUMENT,
                  "SAXNotSupportedException: " + getMessageText(e.getMessage()));
    } catch (const XMLException &e) {
        failParse(USER_ILLEGAL_ARGUMENT, "XMLException: " + getMessageText(e.getMessage()));
    } catch (const SAXException &e) {
        // The base class of the three SAX exceptions above, so it has to come after them.
        failParse(USER_ILLEGAL_ARGUMENT, "SAXException: " + getMessageText(e.getMessage()));
    } catch (const std::exception &e) {
        // From here on the exception did not come from the library and tells no position, so the
        // masked document is added to the message.
        failParse(USER_ILLEGAL_ARGUMENT, std::string("std:exception: ") + e.what() + echo());
    } catch (const std::string &text) {
        failParse(INTERNAL_UNKNOWN, "string exception. message:" + text + echo());
    } catch (const char *text) {
        failParse(INTERNAL_UNKNOWN, std::string("char *exception. message:") + text + echo());
    } catch (...) {
        failParse(INTERNAL_UNKNOWN, "Unknown parse exception" + echo());
    }
}

// PlainXmlReader reports what lies between the start and the end of the document, so both are
// added here. Its events go straight to the handler, past the callbacks below; accepts() has
// already checked the depth that startElement() would count.
void Sax2Parser::readPlain(const std::string &xmlData)
{
    startDocument();
    PlainXmlReader::readElements(xmlData, MAX_ELEMENT_DEPTH, *handler_);
    endDocument();
}

void Sax2Parser::runReader(const std::string &xmlData)
{
    SAX2XMLReader *reader = tools_->reader.get();
    // Set for each text, since tools from the pool come without handlers.
    reader->setContentHandler(this);
    reader->setErrorHandler(this);
    reader->setLexicalHandler(this);

    MemBufInputSource source(reinterpret_cast<const XMLByte *>(xmlData.data()), xmlData.size(),
                             u"quarvel");
    // The library reads the bytes in place. This holds because xmlData outlives the call to
    // parse().
    source.setCopyBufToStream(false);
    // An encoding set on the source overrides the one that the XML declaration names.
    source.setEncoding(widen(encoding_).c_str());
    reader->parse(source);
}

// Refuses a text with too many attributes in one element before the library reads it. The library
// gathers all attributes of an element before it calls startElement(), so a check there would come
// after that work.
void Sax2Parser::limitAttributes(const std::string &xmlData) const
{
    bool tooMany = false;
    if (keepsAscii_) {
        tooMany = hasTooManyAttributes(std::string_view(xmlData));
    } else {
        // The characters as the library will see them, up to where it would fail too.
        std::basic_string<XMLCh> characters;
        auto bytes = reinterpret_cast<const XMLByte *>(xmlData.data());
        XMLSize_t left = xmlData.size();
        XMLCh block[BLOCK_SIZE];
        unsigned char sizes[BLOCK_SIZE];
        try {
            while (left > 0) {
                XMLSize_t eaten = 0;
                const XMLSize_t made =
                    tools_->transcoder->transcodeFrom(bytes, left, block, BLOCK_SIZE, eaten, sizes);
                // A character cut off at the end of the text may yield no progress, and the loop
                // would then not end.
                if (eaten == 0)
                    break;
                characters.append(block, made);
                bytes += eaten;
                left -= eaten;
            }
        } catch (const XMLException &) {
        }
        tooMany = hasTooManyAttributes(std::basic_string_view<XMLCh>(characters));
    }
    if (tooMany)
        failParse(USER_ILLEGAL_ARGUMENT,
                  "An element has more than " + std::to_string(MAX_ATTRIBUTES) + " attributes");
}

std::string Sax2Parser::getType()
{
    return "XERCES";
}

std::string Sax2Parser::getVersion()
{
    return "1.0";
}

std::string Sax2Parser::usage()
{
    return "\nThe xerces SAX XML parser plugin configuration:"
           "\n   -quarvel/encoding [iso-8859-1]"
           "\n                       The parser encoding to use for quarvel specific QoS and key "
           "SAX parsing\n";
}

void Sax2Parser::startDocument()
{
    handler_->startDocument();
}

void Sax2Parser::endDocument()
{
    if (log_.call())
        log_.call(ME, "endDocument");
    handler_->endDocument();
}

void Sax2Parser::startElement(const XMLCh *, const XMLCh *, const XMLCh *qName,
                              const Attributes &attributes)
{
    // endElement() counts down again, so the limit is on elements open at once; siblings do not
    // add up.
    if (++depth_ > MAX_ELEMENT_DEPTH)
        failParse(USER_ILLEGAL_ARGUMENT, "Elements are nested deeper than " +
                                             std::to_string(MAX_ELEMENT_DEPTH) + " levels");
    AttributeMap map;
    // With namespace processing off, the qualified name is the one to use, with any prefix as
    // written.
    handler_->startElement(getStringValue(qName), getAttributeMap(map, attributes));
}

void Sax2Parser::endElement(const XMLCh *, const XMLCh *, const XMLCh *qName)
{
    --depth_;
    handler_->endElement(getStringValue(qName));
}

// The text is passed on untrimmed: the library may split it into several pieces, and a blank at a
// seam belongs to it. A character that the encoding lacks raises an exception, which run() reports
// as an illegal argument, rather than being replaced.
void Sax2Parser::characters(const XMLCh *chars, XMLSize_t length)
{
    refuseControls(chars, length);
    handler_->characters(transcode(chars, length, XMLTranscoder::UnRep_Throw));
}

void Sax2Parser::startCDATA()
{
    handler_->startCDATA();
}

void Sax2Parser::endCDATA()
{
    handler_->endCDATA();
}

// Like error() and fatalError(), this throws nothing of its own: whether a problem makes the parse
// fail rests with the handler.
void Sax2Parser::warning(const SAXParseException &exception)
{
    handler_->warning(describeProblem("warning", exception));
}

void Sax2Parser::error(const SAXParseException &exception)
{
    handler_->error(describeProblem("error", exception));
}

void Sax2Parser::fatalError(const SAXParseException &exception)
{
    handler_->fatalError(describeProblem("fatalError", exception));
}

std::string Sax2Parser::describeProblem(const char *kind, const SAXParseException &exception)
{
    if (log_.call())
        log_.call(ME, kind);
    return getLocationString(exception) + "\n";
}

// Converts one piece with the transcoder of the current tools, whose state carries over from piece
// to piece.
std::string Sax2Parser::transcode(const XMLCh *chars, XMLSize_t length,
                                  XMLTranscoder::UnRepOpts unrepresentable) const
{
    if (!tools_)
        return {}; // no library ran: a plain document's handler threw one of its exceptions
    std::string text = transcodeWith(*tools_->transcoder, chars, length, unrepresentable);
    // The piece goes between markup of the first character set, so it must end there. A blank
    // written after it brings back the first set, unless a character is still half written.
    if (keepsAscii_ || length == 0 || (chars[length - 1] >= 0xD800 && chars[length - 1] < 0xDC00))
        return text;
    const XMLCh blank = u' ';
    const std::string back =
        transcodeWith(*tools_->transcoder, &blank, 1, XMLTranscoder::UnRep_RepChar);
    const std::string_view ending = tools_->blank;
    // In ISO-2022-JP, for example, the blank after Japanese text comes out as ESC ( B and the
    // blank, 4 bytes against 1 in ending, so the first 3 are added to the text. After ASCII text
    // it comes out as the blank alone, and nothing is added.
    if (back.size() > ending.size() &&
        std::string_view(back).substr(back.size() - ending.size()) == ending)
        text.append(back, 0, back.size() - ending.size());
    return text;
}

// Converts block by block, going on from where the library says it stopped. The last argument
// decides whether a character that the encoding lacks throws or is replaced.
std::string Sax2Parser::transcodeWith(XMLTranscoder &transcoder, const XMLCh *chars,
                                      XMLSize_t length, XMLTranscoder::UnRepOpts unrepresentable)
{
    std::string text;
    XMLByte block[BLOCK_SIZE];
    while (length > 0) {
        XMLSize_t eaten = 0;
        const XMLSize_t size =
            transcoder.transcodeTo(chars, length, block, BLOCK_SIZE, eaten, unrepresentable);
        text.append(reinterpret_cast<const char *>(block), size);
        // Without this a call that takes no character would repeat for ever.
        if (eaten == 0)
            break;
        chars += eaten;
        length -= eaten;
    }
    return text;
}

// A null value, such as a missing system id, has length 0 and gives an empty string.
std::string Sax2Parser::getStringValue(const XMLCh *value, bool doTrim) const
{
    std::string text = transcode(value, XMLString::stringLen(value), XMLTranscoder::UnRep_Throw);
    if (doTrim)
        StringTrim::trim(text);
    return text;
}

std::string Sax2Parser::getMessageText(const XMLCh *message) const
{
    // Replaces what the encoding lacks instead of throwing, because an exception here would hide
    // the error being described.
    const std::string text =
        transcode(message, XMLString::stringLen(message), XMLTranscoder::UnRep_RepChar);
    return xml::maskQuotedSecrets(StringTrim::trim(text), document_);
}

AttributeMap &Sax2Parser::getAttributeMap(AttributeMap &map, const Attributes &attributes) const
{
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const XMLCh *value = attributes.getValue(i);
        // Looks at the value before it is converted and trimmed, so a control character at either
        // end is found too.
        refuseControls(value, XMLString::stringLen(value));
        // No entry is overwritten, since a name given twice in one element is not well-formed and
        // the library refuses it.
        map[getStringValue(attributes.getQName(i))] = getStringValue(value);
    }
    return map;
}

// When the attribute is missing, value keeps what it held, so a caller can put a default there
// first.
bool Sax2Parser::getStringAttr(const Attributes &attributes, const XMLCh *name, std::string &value,
                               bool doTrim) const
{
    const XMLCh *found = attributes.getValue(name);
    if (found)
        value = getStringValue(found, doTrim);
    return found != nullptr;
}

std::string Sax2Parser::getLocationString(const SAXParseException &exception) const
{
    std::string source = getStringValue(exception.getSystemId());
    // Keeps the last part of a path: "a/b.xml" gives "b.xml:". Without a "/" rfind() returns npos,
    // and npos + 1 is 0, so the name "quarvel" from runReader() stays whole.
    if (!source.empty())
        source = source.substr(source.rfind('/') + 1) + ":";
    return source + "line=" + std::to_string(exception.getLineNumber()) +
           "/col=" + std::to_string(exception.getColumnNumber()) + " " +
           getMessageText(exception.getMessage());
}

// Compares without regard to case. name2 is widened through the library's local code page into a
// buffer that the caller has to release.
bool Sax2Parser::caseCompare(const XMLCh *name1, const char *name2)
{
    XMLCh *wide = XMLString::transcode(name2);
    const bool equal = XMLString::compareIString(name1, wide) == 0;
    releaseXMLCh(&wide);
    return equal;
}

// Memory from XMLString::transcode() must go back through the library, which allocated it. The
// caller's pointer is set to null.
void Sax2Parser::releaseXMLCh(XMLCh **data)
{
    XMLString::release(data);
}

void Sax2Parser::releaseXMLCh(char **data)
{
    XMLString::release(data);
}

} // namespace org::quarvel::util::parser
