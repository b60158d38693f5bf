/*
 * Gives each test a Global of its own whose log lines are kept in memory, plus helpers that build
 * text. The constructor starts the Object_Lifetime_Manager, lets the shared Global take its log,
 * and then makes the test's Global through reconfigure(). One RecordingLog serves as factory and
 * log at once, and the fixture reads it through a plain pointer that is good only while that
 * Global lives.
 */
#include "tests/quarvelClient/support/ModelTest.h"

#include "quarvelClient/util/Object_Lifetime_Manager.h"

#include <mutex>
#include <utility>

namespace org::quarvel::test {

using namespace util;

class ModelTest::RecordingLog : public I_LogFactory, public I_Log {
public:
    using Text = const std::string &;

    RecordingLog() { setLevels(true, true, true); }

    void setLevels(bool call, bool trace, bool dump)
    {
        call_ = call;
        time_ = trace_ = trace;
        dump_ = dump;
    }

    I_Log &getLog(Text) override { return *this; }
    void releaseLog(Text) override {}

    void call(Text, Text text) override { record("CALL " + text, false); }
    void trace(Text, Text text) override { record("TRACE " + text, false); }
    void info(Text, Text text) override { record("INFO " + text, false); }
    void warn(Text, Text text) override { record("WARN " + text, true); }
    void error(Text, Text text) override { record("ERROR " + text, true); }

    std::string takeProblems()
    {
        const std::lock_guard lock(mutex_);
        // Reads and empties in one locked step, so no line is lost or reported twice between two
        // calls.
        return std::exchange(problems, "");
    }

    std::string wholeLog()
    {
        const std::lock_guard lock(mutex_);
        return lines;
    }

private:
    void record(Text line, bool isProblem)
    {
        // The level flags are not looked at here: a line that arrives is kept even when its level
        // is off.
        const std::lock_guard lock(mutex_);
        lines += line + "\n";
        if (isProblem)
            problems += line + "\n";
    }

    std::mutex mutex_;
    std::string lines;
    std::string problems;
};

ModelTest::ModelTest()
{
    Object_Lifetime_Manager::init();
    // The first Global to be asked for a log gets log4cplus; that must not be the recorded one.
    Global::getInstance().getProperty().setProperty("log4cplus.rootLogger", "OFF");
    Global::getInstance().getLog();
    reconfigure({});
}

ModelTest::~ModelTest()
{
    // The fixture's reference to the Global goes before the manager is shut down; log_ must not be
    // used after this.
    global_ = nullptr;
    Object_Lifetime_Manager::fini();
}

void ModelTest::configure(const Settings &settings)
{
    for (const auto &[key, value] : settings)
        global_->getProperty().setProperty(key, value);
}

void ModelTest::reconfigure(const Settings &settings)
{
    global_ = new Global;
    log_ = new RecordingLog;
    global_->getLogManager().setLogFactory("recording", log_);
    configure({{"user.name", "tev"}});
    // Applied last, so a "user.name" among the settings replaces "tev".
    configure(settings);
}

std::string ModelTest::takeProblems()
{
    return log_->takeProblems();
}

std::string ModelTest::wholeLog() const
{
    return log_->wholeLog();
}

void ModelTest::setLogLevels(bool call, bool trace, bool dump)
{
    log_->setLevels(call, trace, dump);
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " is not in " << text;
    // The expectation does not return, and replace() at npos would throw. Only the first match
    // changes: "a-b-a" with "a" to "c" gives "c-b-a".
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string repeated(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string elementWithAttributes(const std::string &name, int count)
{
    // For the name "e", a count of 2 gives <e n0='x' n1='x'/> and 0 gives <e/>.
    std::string element = "<" + name;
    for (int i = 0; i < count; ++i)
        element += " n" + std::to_string(i) + "='x'";
    return element + "/>";
}

} // namespace org::quarvel::test
