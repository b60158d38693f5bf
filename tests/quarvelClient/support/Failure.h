#pragma once

#include "quarvelClient/util/QuarvelException.h"

namespace org::quarvel::test {

/// The exception the body throws; one with the code "nothing thrown" when it returns.
template <typename Body>
util::QuarvelException failureOf(Body body)
{
    try {
        body();
    } catch (const util::QuarvelException &e) {
        return e;
    }
    return {"nothing thrown", "", "", "en"};
}

} // namespace org::quarvel::test
