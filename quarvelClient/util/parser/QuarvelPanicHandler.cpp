/*
 * Reports a panic of the library and turns it into an exception, which ParserFactory::initialize()
 * passes on unchanged.
 */
#include "quarvelClient/util/parser/QuarvelPanicHandler.h"

#include "quarvelClient/util/QuarvelException.h"

#include <iostream>

namespace org::quarvel::util::parser {

void QuarvelPanicHandler::panic(const PanicReasons reason)
{
    const std::string text =
        "Got panic reason '" + std::to_string(reason) + "': " + getPanicReasonString(reason);
    // Written before the throw, so the reason is on record even if the exception is swallowed.
    std::cerr << "Xerces::PanicHandler: " << text << std::endl;
    throw QuarvelException(INTERNAL_UNKNOWN, "Xerces::PanicHandler", text);
}

} // namespace org::quarvel::util::parser
