#pragma once

#include <string>

namespace org::quarvel::util::parser {

class XmlHandlerBase;

/// Runs a SAX parse over a text and reports the events to a handler, which it does not own.
class I_Parser {
public:
    virtual ~I_Parser() = default;

    /// Throws QuarvelException when the text cannot be read.
    virtual void parse(const std::string &xmlData) = 0;

protected:
    explicit I_Parser(XmlHandlerBase *handler) : handler_(handler) {}
    I_Parser(const I_Parser &) = default;
    I_Parser &operator=(const I_Parser &) = default;

    XmlHandlerBase *handler_;
};

} // namespace org::quarvel::util::parser
