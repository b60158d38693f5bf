#pragma once

#include "quarvelClient/util/parser/I_Parser.h"
#include "quarvelClient/util/parser/XmlHandlerBase.h"
#include "quarvelClient/util/plugin/I_Plugin.h"

#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/TransService.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace org::quarvel::util::parser {

/// The parser over Xerces-C. It reads and reports texts in the encoding "quarvel/encoding",
/// whatever the XML declaration says. The input is not trusted: a DOCTYPE is skipped, so nothing
/// is loaded and only the predefined entities exist, and nesting and the attributes of an element
/// are limited (the library's check for a repeated attribute takes time with the square of their
/// number). Control characters that only XML 1.1 lets a text refer to are refused, since what is
/// read is written again as XML 1.0. In an encoding that keeps ASCII as it is, a plain document
/// (see PlainXmlReader) is read without the XML library, with the same events for the handler.
class Sax2Parser : public I_Parser,
                   public xercesc::DefaultHandler,
                   public virtual plugin::I_Plugin {
public:
    static constexpr int MAX_ELEMENT_DEPTH = 256;
    /// Far more than any text holds in one element; an element at the limit takes the library
    /// tens of milliseconds.
    static constexpr int MAX_ATTRIBUTES = 4096;

    /// The XML library must be initialised; ParserFactory::createParser() sees to that.
    Sax2Parser(Global &global, XmlHandlerBase *handler);
    /// Hands its reader and transcoder on to the next parser, unless a parse failed with them.
    ~Sax2Parser() override;

    /// Destroys the readers and transcoders kept for later parsers; before the XML library ends.
    static void releaseIdleReaders();

    /// Parses the text unless it is empty.
    void init(const std::string &xmlData);
    void parse(const std::string &xmlData) override;

    std::string getType() override;
    std::string getVersion() override;
    static std::string usage();

    void startDocument() override;
    void endDocument() override;
    void startElement(const XMLCh *uri, const XMLCh *localName, const XMLCh *qName,
                      const xercesc::Attributes &attributes) override;
    void endElement(const XMLCh *uri, const XMLCh *localName, const XMLCh *qName) override;
    void characters(const XMLCh *chars, XMLSize_t length) override;
    void startCDATA() override;
    void endCDATA() override;
    void warning(const xercesc::SAXParseException &exception) override;
    void error(const xercesc::SAXParseException &exception) override;
    void fatalError(const xercesc::SAXParseException &exception) override;

protected:
    /// As parse(), but always with the XML library, so that the two ways can be compared.
    void parseWithLibrary(const std::string &xmlData);

    /// Throws when the encoding cannot represent one of the characters.
    std::string getStringValue(const XMLCh *value, bool doTrim = true) const;
    AttributeMap &getAttributeMap(AttributeMap &map, const xercesc::Attributes &attributes) const;
    bool getStringAttr(const xercesc::Attributes &attributes, const XMLCh *name, std::string &value,
                       bool doTrim = true) const;
    std::string getLocationString(const xercesc::SAXParseException &exception) const;
    static bool caseCompare(const XMLCh *name1, const char *name2);
    static void releaseXMLCh(XMLCh **data);
    static void releaseXMLCh(char **data);

private:
    /// Throw "user.configuration" when the encoding has no transcoder.
    void takeTools();
    std::unique_ptr<xercesc::XMLTranscoder> makeTranscoder() const;
    void run(const std::string &xmlData, bool mayReadPlain);
    void readPlain(const std::string &xmlData);
    void runReader(const std::string &xmlData);
    /// Throws "user.illegalArgument" for a text with an element of more than MAX_ATTRIBUTES
    /// attributes; needs the tools.
    void limitAttributes(const std::string &xmlData) const;
    /// The characters as a piece that starts and ends in the encoding's first character set.
    std::string transcode(const XMLCh *chars, XMLSize_t length,
                          xercesc::XMLTranscoder::UnRepOpts unrepresentable) const;
    static std::string transcodeWith(xercesc::XMLTranscoder &transcoder, const XMLCh *chars,
                                     XMLSize_t length,
                                     xercesc::XMLTranscoder::UnRepOpts unrepresentable);
    /// A message of the XML library, fit for the log.
    std::string getMessageText(const XMLCh *message) const;
    std::string describeProblem(const char *kind, const xercesc::SAXParseException &exception);

    /// A reader and a transcoder, which take long to make, and those left for later parsers. A
    /// parser in an encoding that keeps ASCII fetches them only for a text that is not plain.
    struct Tools;
    struct IdleTools;
    static IdleTools &idleTools();

    I_Log &log_;
    std::string encoding_;
    bool keepsAscii_; // the encoding maps ASCII bytes to themselves
    std::unique_ptr<Tools> tools_;
    bool toolsSpoilt_ = false;  // a parse failed or read XML 1.1: the reader is not fit for more
    std::string_view document_; // valid during parse()
    int depth_ = 0;
};

} // namespace org::quarvel::util::parser
