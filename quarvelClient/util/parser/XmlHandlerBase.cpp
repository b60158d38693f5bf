/*
 * Runs one XML parse at a time for a reader and supplies the default reactions to parse events.
 * init() stores the text under the mutex and calls parse(), which makes a parser, clears what an
 * earlier run left behind and turns foreign exceptions into QuarvelException. The parser calls
 * back into the event methods, here or as overridden by a derived reader. Character data lands in
 * one of two buffers, or with a sub-reader while an element is delegated to it. The static getters
 * turn attribute and element texts into values and touch no object state.
 */
#include "quarvelClient/util/parser/XmlHandlerBase.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/StopWatch.h"
#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/clampToInt.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/parser/ParserFactory.h"
#include "quarvelClient/util/parser/XmlSecrets.h"
#include "quarvelClient/util/parser/XmlText.h"
#include "quarvelClient/util/thread/Lock.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

namespace org::quarvel::util::parser {

namespace {

constexpr const char *ME = "XmlHandlerBase";

[[noreturn]] void failParse(const std::string &message)
{
    throw QuarvelException(INTERNAL_UNKNOWN, std::string(ME) + "::parse", message);
}

std::unique_ptr<I_Parser> createParser(Global &global, XmlHandlerBase *handler)
{
    try {
        return std::unique_ptr<I_Parser>(ParserFactory::getFactory().createParser(global, handler));
    } catch (const QuarvelException &) {
        // Passed on unchanged, so its own error code reaches the caller; the other exceptions
        // become INTERNAL_UNKNOWN.
        throw;
    } catch (const std::exception &e) {
        failParse(std::string("ParserFactory: ") + e.what());
    } catch (...) {
        failParse("ParserFactory: unknown exception");
    }
}

// Fetches the attribute trimmed and assigns only after convert has returned, so value keeps its
// old content both when the attribute is absent and when convert throws.
template <class T, class Convert>
bool readAttribute(const AttributeMap &attrs, const std::string &name, T &value, Convert convert)
{
    std::string text;
    if (!XmlHandlerBase::getStringAttr(attrs, name, text))
        return false;
    value = convert(text);
    return true;
}

// Needs the whole text to be a number: "12abc" gives 0 here, while leadingLong() gives 12.
template <class T>
T numberOrZero(const std::string &text, const char *typeName)
{
    try {
        return lexical_cast<T>(text);
    } catch (const bad_lexical_cast &) {
        std::cerr << "XmlHandlerBase:: Conversion from " + text + " to " + typeName + " failed\n";
        return 0;
    }
}

// Skips leading white space and stops at the first character that does not fit: "42px" gives 42,
// "px" gives 0. A number beyond the range of long gives the nearest limit.
long leadingLong(const std::string &text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

} // namespace

void logStoppedParse(I_Log &log, const std::string &location)
{
    log.error(location, "StopParseException: Parsing execution stopped half the way ");
    if (log.trace())
        log.plain(location, QuarvelException::getStackTrace(20));
}

XmlHandlerBase::XmlHandlerBase(Global &global)
    : global_(global), log_(global.getLog("org.quarvel.util.xml"))
{
}

void XmlHandlerBase::init(const std::string &xmlData)
{
    thread::Lock lock(parseMutex_);
    // Stored before parsing, so that logProblem() can quote it and toXml() returns it even after a
    // failed parse. An empty text replaces the former one too.
    xmlText_ = xmlData;
    if (!xmlData.empty())
        parse(xmlData);
}

void XmlHandlerBase::parse(const std::string &xmlData)
{
    if (log_.call())
        log_.call(ME, "parse");
    // Only the trace line shows the time.
    std::optional<StopWatch> stopWatch;
    if (log_.trace())
        stopWatch.emplace();
    const auto parser = createParser(global_, this);
    // Must come before the first event, since a sub-reader left set would still receive the
    // character data.
    resetParseState();

    // A lambda, so that the text is copied and masked only when a message needs it.
    const auto echo = [&] { return ": " + xml::maskSecrets(xmlData); };
    try {
        parser->parse(xmlData);
        // Both are tested because the trace level may change during the parse, and without a stop
        // watch there is nothing to read.
        if (stopWatch && log_.trace())
            log_.trace(ME, "Time used for parsing: " + stopWatch->nice());
    } catch (const StopParseException &) {
        // Stopping early counts as success: the exception ends here and the caller keeps what the
        // reader has collected.
        logStoppedParse(log_, ME);
    } catch (const QuarvelException &e) {
        if (log_.trace())
            log_.trace(ME, e.getMessage() + echo());
        throw;
    } catch (const std::exception &e) {
        failParse(std::string("parse: std::exception. message:") + e.what() + echo());
    } catch (const std::string &text) {
        failParse("parse: exception-string. message:" + text + echo());
    } catch (const char *text) {
        failParse(std::string("parse: exception-char*. message:") + text + echo());
    } catch (...) {
        failParse("parse: unknown exception ..." + echo());
    }
}

// A parse that breaks off inside a delegated element never reaches the forwardEnd() that clears
// subReader_. The depth needs no reset, as delegateElement() sets it.
void XmlHandlerBase::resetParseState()
{
    characterBuffer_ = {};
    attributeBuffer_ = {};
    subReader_ = nullptr;
}

std::string XmlHandlerBase::getLocale() const
{
    return ParserFactory::getFactory().getLocale(global_);
}

std::string XmlHandlerBase::toXml() const
{
    thread::Lock lock(parseMutex_);
    return xmlText_;
}

void XmlHandlerBase::startDocument()
{
    if (log_.trace())
        log_.trace(ME, "startDocument");
}

void XmlHandlerBase::endDocument()
{
    if (log_.trace())
        log_.trace(ME, "endDocument");
}

void XmlHandlerBase::startElement(const std::string &name, const AttributeMap &attrs)
{
    log_.warn(ME, "Please provide your startElement() impl. for: " +
                      xml::maskSecrets(getStartElementAsString(name, attrs)));
}

void XmlHandlerBase::endElement(const std::string &)
{
    log_.warn(ME, "Please provide your endElement() impl.");
}

// Follows the chain of sub-readers, so with nested delegation the innermost reader's buffer is
// chosen.
CharacterBuffer &XmlHandlerBase::activeBuffer()
{
    if (subReader_)
        return subReader_->activeBuffer();
    return collectingAttribute_ ? attributeBuffer_ : characterBuffer_;
}

// Goes through the sub-reader's virtual characters(), so an override there sees the text; the
// CDATA marks go straight to the active buffer.
void XmlHandlerBase::characters(const std::string &text)
{
    if (subReader_)
        subReader_->characters(text);
    else
        activeBuffer().append(text);
}

void XmlHandlerBase::startCDATA()
{
    activeBuffer().startCdata();
    if (log_.trace())
        log_.trace(ME, "start of cdata");
}

void XmlHandlerBase::endCDATA()
{
    activeBuffer().endCdata();
    if (log_.trace())
        log_.trace(ME, "end of cdata");
}

void XmlHandlerBase::logProblem(const char *operation, const std::string &text) const
{
    // Reads xmlText_ directly instead of through toXml(), which would lock parseMutex_ while
    // init() holds it for the running parse.
    log_.warn(std::string(ME) + operation, text + xml::maskSecrets(xmlText_));
}

void XmlHandlerBase::warning(const std::string &text)
{
    logProblem(".warning()", text);
}

void XmlHandlerBase::error(const std::string &text)
{
    logProblem(".error()", text);
}

void XmlHandlerBase::fatalError(const std::string &text)
{
    logProblem(".fatalError()", text);
    // Unlike warning() and error(), this does not return to the parser. The message leaves out the
    // document, which has just been logged.
    failParse("parse: fatalError exception. message:" + text);
}

// The sub-reader is not owned and must live until its element ends. The depth starts at 0 because
// forwardStart() counts the delegated element itself.
void XmlHandlerBase::delegateElement(XmlHandlerBase &subReader, const std::string &name,
                                     const AttributeMap &attrs)
{
    subReader_ = &subReader;
    subReaderDepth_ = 0;
    forwardStart(name, attrs);
}

void XmlHandlerBase::forwardStart(const std::string &name, const AttributeMap &attrs)
{
    ++subReaderDepth_;
    subReader_->startElement(name, attrs);
}

// For a delegated element with one child the depth runs 1, 2, 1, 0: the child's end returns false,
// the element's own end returns true. The sub-reader sees that last end before it is detached.
bool XmlHandlerBase::forwardEnd(const std::string &name)
{
    subReader_->endElement(name);
    if (--subReaderDepth_ > 0)
        return false;
    subReader_ = nullptr;
    return true;
}

bool XmlHandlerBase::getStringAttr(const AttributeMap &attrs, const std::string &name,
                                   std::string &value, bool doTrim)
{
    const auto found = attrs.find(name);
    if (found == attrs.end())
        return false;
    value = doTrim ? StringTrim::trim(found->second) : found->second;
    return true;
}

// A present but empty attribute returns true and sets 0.
bool XmlHandlerBase::getIntAttr(const AttributeMap &attrs, const std::string &name, int &value)
{
    return readAttribute(attrs, name, value, getLeadingInt);
}

bool XmlHandlerBase::getLongAttr(const AttributeMap &attrs, const std::string &name, long &value)
{
    return readAttribute(attrs, name, value, leadingLong);
}

bool XmlHandlerBase::getTimestampAttr(const AttributeMap &attrs, const std::string &name,
                                      std::int64_t &value)
{
    return readAttribute(attrs, name, value,
                         [](const std::string &text) { return lexical_cast<std::int64_t>(text); });
}

bool XmlHandlerBase::getBoolAttr(const AttributeMap &attrs, const std::string &name, bool &value)
{
    return readAttribute(attrs, name, value, getBoolValue);
}

int XmlHandlerBase::getIntValue(const std::string &text)
{
    // An empty text is a quiet 0, without the line on standard error.
    return text.empty() ? 0 : numberOrZero<int>(text, "int");
}

long XmlHandlerBase::getLongValue(const std::string &text)
{
    return text.empty() ? 0 : numberOrZero<long>(text, "long");
}

std::int64_t XmlHandlerBase::getTimestampValue(const std::string &text)
{
    return numberOrZero<std::int64_t>(text, "Timestamp");
}

bool XmlHandlerBase::getBoolValue(const std::string &text)
{
    return StringTrim::isTrue(text);
}

// Goes through long, so a number too large for int ends at the int limit instead of wrapping.
int XmlHandlerBase::getLeadingInt(const std::string &text)
{
    return clampToInt(leadingLong(text));
}

bool XmlHandlerBase::getFlagText() const
{
    std::string text = characterBuffer_.text();
    return StringTrim::isTrueTrim(text);
}

std::string XmlHandlerBase::getStartElementAsString(const std::string &name,
                                                    const AttributeMap &attrs)
{
    std::string tag = "<" + name;
    // The map yields the attributes sorted by name, not in document order. Values appear unmasked,
    // so callers that log the tag mask it first.
    for (const auto &[attribute, value] : attrs)
        tag += xml::attribute(attribute, value);
    return tag + " >";
}

void XmlHandlerBase::logStartElement(const std::string &location, const std::string &name,
                                     const AttributeMap &attrs) const
{
    if (log_.call())
        log_.call(location,
                  "startElement: " + xml::maskSecrets(getStartElementAsString(name, attrs)));
}

} // namespace org::quarvel::util::parser
