#pragma once

#include "quarvelClient/util/parser/I_Parser.h"

#include <string>

namespace org::quarvel::util {
class Global;
}

namespace org::quarvel::util::parser {

/// Starts the XML library once per process and creates the parsers. Thread-safe. The lifetime
/// manager owns the one instance; no parse may be running when it shuts down.
class ParserFactory {
public:
    static ParserFactory &getFactory();

    ParserFactory(const ParserFactory &) = delete;
    ParserFactory &operator=(const ParserFactory &) = delete;
    ~ParserFactory();

    /// The property "quarvel/locale", which selects the language of the parser's messages.
    std::string getLocale(Global &global);

    /// Does nothing after its first success.
    void initialize(Global &global);

    /// The caller owns the parser. Throws "user.configuration" for an unknown "quarvel/encoding".
    I_Parser *createParser(Global &global, XmlHandlerBase *handler);

private:
    ParserFactory() = default;

    static ParserFactory *factory_;
    bool isInitialized_ = false;
};

} // namespace org::quarvel::util::parser
