/*
 * Moves each test into a temporary directory with a nearly empty environment, and puts both back
 * afterwards. The directory's name travels in an environment variable, which is how the subprocess
 * of a death test finds it instead of making its own. Body failures in such a subprocess come back
 * to the parent as its exit code.
 */
#pragma once

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace org::quarvel::test {

/// Runs a test in an empty working directory with an empty environment, since any variable may
/// be read as a property. The subprocess of a death test starts afresh in the same directory.
class Sandbox : public testing::Test {
protected:
    Sandbox()
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char *inherited = std::getenv(DIRECTORY_VARIABLE)) {
            directory_ = inherited;
        } else {
            // Made absolute so that the path still holds after the change of directory; mkdtemp
            // then replaces the XXXXXX in place.
            directory_ = std::filesystem::absolute(testing::TempDir() + "quarvel-XXXXXX");
            if (!mkdtemp(directory_.data()))
                throw std::runtime_error("cannot create " + directory_);
        }
        // Copied before clearenv() drops the variables, since both later restores read from this
        // list.
        for (char **variable = environ; *variable; ++variable)
            outerEnvironment_.emplace_back(*variable);
        restoreEnvironment(true);
        // Has to follow restoreEnvironment(), which clears everything.
        setenv(DIRECTORY_VARIABLE, directory_.c_str(), 1);
        std::filesystem::current_path(directory_);
    }

    ~Sandbox() override
    {
        std::filesystem::current_path(outerDirectory_);
        std::filesystem::remove_all(directory_);
        restoreEnvironment(false);
    }

    static void writeFile(const std::filesystem::path &path, const std::string &content)
    {
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    static std::string readFile(const std::string &path)
    {
        std::ostringstream content;
        // A missing file reads as an empty text, just like an empty one.
        content << std::ifstream(path).rdbuf();
        return content.str();
    }

    /// Runs the body in a new process, for what happens only once in a process's life.
    template <typename Body>
    static void inFreshProcess(Body body)
    {
        EXPECT_EXIT((body(), exitWithVerdict()), testing::ExitedWithCode(0), "");
    }

private:
    static constexpr const char *DIRECTORY_VARIABLE = "QUARVEL_TEST_SANDBOX";

    [[noreturn]] static void exitWithVerdict()
    {
        // The parent does not see expectations that failed in the subprocess, so they are printed
        // to standard error and turned into exit code 1, which inFreshProcess() rejects.
        const auto &result = *testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int i = 0; i < result.total_part_count(); ++i)
            std::cerr << result.GetTestPartResult(i);
        std::exit(result.Failed());
    }

    void restoreEnvironment(bool toolsOnly) const
    {
        clearenv();
        for (const std::string &variable : outerEnvironment_) {
            const std::string name = variable.substr(0, variable.find('='));
            // Keeps, for example, ASAN_OPTIONS and LD_LIBRARY_PATH, which sanitizers and the
            // dynamic loader read.
            if (!toolsOnly || name.find("SAN_") != std::string::npos || name.rfind("LD_", 0) == 0)
                setenv(name.c_str(), variable.c_str() + name.size() + 1, 1);
        }
    }

    // Initialized before the constructor's body runs, so it holds the directory from before the
    // move.
    const std::filesystem::path outerDirectory_ = std::filesystem::current_path();
    std::vector<std::string> outerEnvironment_;
    std::string directory_;
};

} // namespace org::quarvel::test
