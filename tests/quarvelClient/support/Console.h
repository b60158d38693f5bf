#pragma once

#include <gtest/gtest.h>

#include <string>

namespace org::quarvel::test {

struct Console {
    std::string out;
    std::string err;
};

/// What the body writes to standard output and standard error.
template <typename Body>
Console captureConsole(Body body)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    return {testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

} // namespace org::quarvel::test
