#pragma once

#include "quarvelClient/util/Global.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/Sandbox.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>

namespace org::quarvel::test {

using ::testing::HasSubstr;
using ::testing::Not;
using util::Global;
using util::QuarvelException;

/// A Global for the login name "tev" that no file or environment variable has configured, and
/// whose log, with every level on, is recorded.
class ModelTest : public Sandbox {
protected:
    using Settings = util::Property::MapType;

    ModelTest();
    ~ModelTest() override;

    Global &global() { return *global_; }
    void configure(const Settings &settings);
    /// Starts over with these settings alone. Objects of the former Global must be gone.
    void reconfigure(const Settings &settings);

    /// The warnings and errors since the last call, one "LEVEL text" line each.
    std::string takeProblems();
    /// Every line so far, of every level.
    std::string wholeLog() const;
    /// Which levels the log has on; all are, at first. TIME follows TRACE.
    void setLogLevels(bool call, bool trace, bool dump);

private:
    class RecordingLog;

    util::GlobalRef global_;
    RecordingLog *log_ = nullptr; // owned by global_
};

/// The text with its first `from` replaced; the test fails when there is none.
std::string replaced(std::string text, const std::string &from, const std::string &to);
/// The piece `times` times over.
std::string repeated(const std::string &piece, int times);
/// An empty element of this name with `count` attributes n0='x', n1='x' and so on.
std::string elementWithAttributes(const std::string &name, int count);

} // namespace org::quarvel::test
