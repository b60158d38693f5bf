#pragma once

#include <xercesc/util/PanicHandler.hpp>

namespace org::quarvel::util::parser {

/// Turns an unrecoverable failure of Xerces-C, which by default ends the process, into a
/// QuarvelException.
class QuarvelPanicHandler : public xercesc::PanicHandler {
public:
    void panic(const PanicReasons reason) override;
};

} // namespace org::quarvel::util::parser
