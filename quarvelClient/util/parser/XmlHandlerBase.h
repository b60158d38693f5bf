#pragma once

#include "quarvelClient/util/StopParseException.h"
#include "quarvelClient/util/parser/CharacterBuffer.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <cstdint>
#include <map>
#include <string>

namespace org::quarvel::util {
class Global;
class I_Log;
} // namespace org::quarvel::util

namespace org::quarvel::util::parser {

using AttributeMap = std::map<std::string, std::string>;

/// Logs that a reader ended its parse with a StopParseException.
void logStoppedParse(I_Log &log, const std::string &location);

/// Base of every XML reader: runs one parse at a time and receives its events as plain texts.
///
/// A reader that serves several threads holds parseMutex_ from the reset of its own state to the
/// copy of its result.
class XmlHandlerBase {
public:
    explicit XmlHandlerBase(Global &global);
    XmlHandlerBase(const XmlHandlerBase &) = delete;
    XmlHandlerBase &operator=(const XmlHandlerBase &) = delete;
    virtual ~XmlHandlerBase() = default;

    virtual void startDocument();
    virtual void startElement(const std::string &name, const AttributeMap &attrs);
    virtual void characters(const std::string &text);
    virtual void endElement(const std::string &name);
    virtual void endDocument();
    virtual void warning(const std::string &text);
    virtual void error(const std::string &text);
    /// Throws "internal.unknown".
    virtual void fatalError(const std::string &text);
    virtual void endCDATA();
    virtual void startCDATA();

    /// Parses the text unless it is empty. Throws QuarvelException when it cannot be read.
    void init(const std::string &xmlData);

    std::string getLocale() const;
    /// The log of "org.quarvel.util.xml", which the reader's parsers write to as well.
    I_Log &getLog() const { return log_; }

    /// The text of the last parse, secrets included.
    std::string toString() const { return toXml(); }
    std::string toXml() const;

    // The attribute getters return false and leave the value alone when the attribute is absent.
    static bool getStringAttr(const AttributeMap &attrs, const std::string &name,
                              std::string &value, bool doTrim = true);
    /// The leading digits, 0 when there are none.
    static bool getIntAttr(const AttributeMap &attrs, const std::string &name, int &value);
    static bool getLongAttr(const AttributeMap &attrs, const std::string &name, long &value);
    /// Throws bad_lexical_cast unless the whole value is a number.
    static bool getTimestampAttr(const AttributeMap &attrs, const std::string &name,
                                 std::int64_t &value);
    static bool getBoolAttr(const AttributeMap &attrs, const std::string &name, bool &value);

    // A text that is not a number gives 0 and a line on standard error.
    static int getIntValue(const std::string &text);
    static long getLongValue(const std::string &text);
    static std::int64_t getTimestampValue(const std::string &text);
    static bool getBoolValue(const std::string &text);

protected:
    /// The start tag as XML, with a blank after the name and after each attribute.
    static std::string getStartElementAsString(const std::string &name, const AttributeMap &attrs);

    /// The leading number of a text, limited to the int range; 0 when there is none.
    static int getLeadingInt(const std::string &text);

    /// The collected text as a flag: an element without text counts as true.
    bool getFlagText() const;

    void logStartElement(const std::string &location, const std::string &name,
                         const AttributeMap &attrs) const;
    void clearCharacters() { characterBuffer_.clear(); }

    /// Forgets the text and the sub-reader that an earlier, possibly failed, parse left behind.
    void resetParseState();

    /// Hands the element that starts now to another reader. Character data follows by itself;
    /// the element events are passed on with forwardStart() and forwardEnd().
    void delegateElement(XmlHandlerBase &subReader, const std::string &name,
                         const AttributeMap &attrs);
    /// The reader of the open delegated element, null when there is none.
    const XmlHandlerBase *getSubReader() const { return subReader_; }
    void forwardStart(const std::string &name, const AttributeMap &attrs);
    /// True when this was the end of the delegated element.
    bool forwardEnd(const std::string &name);

    CharacterBuffer characterBuffer_;
    /// Takes the character data instead of characterBuffer_ while collectingAttribute_ is set.
    CharacterBuffer attributeBuffer_;
    bool collectingAttribute_ = false;
    StopParseException stopException_;
    Global &global_;
    I_Log &log_;
    thread::MutexClass parseMutex_;

private:
    void parse(const std::string &xmlData);
    void logProblem(const char *operation, const std::string &text) const;
    CharacterBuffer &activeBuffer();

    std::string xmlText_;
    XmlHandlerBase *subReader_ = nullptr;
    int subReaderDepth_ = 0;
};

} // namespace org::quarvel::util::parser
