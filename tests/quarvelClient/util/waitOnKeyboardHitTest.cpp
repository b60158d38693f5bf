#include "quarvelClient/util/waitOnKeyboardHit.h"
#include "tests/quarvelClient/support/Console.h"
#include "tests/quarvelClient/support/Sandbox.h"

#include <fcntl.h>
#include <poll.h>

namespace org::quarvel::util {
namespace {

using KeyboardTest = test::Sandbox;

TEST_F(KeyboardTest, RedirectedInputGivesOneAnswerPerCallAndThenEnds)
{
    const std::string longLine(1000, 'x');
    writeFile("input", "\n\nq\n" + longLine);
    inFreshProcess([&] {
        ASSERT_TRUE(std::freopen("input", "r", stdin));
        const auto console = test::captureConsole([&] {
            EXPECT_EQ(waitOnKeyboardHit("1"), "q");
            EXPECT_EQ(waitOnKeyboardHit("2"), longLine);
            EXPECT_EQ(waitOnKeyboardHit("3"), "");
            EXPECT_EQ(waitOnKeyboardHit("4"), "");
        });
        EXPECT_EQ(console.out, "11234");
    });
}

void type(int terminal, const std::string &line)
{
    EXPECT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    pollfd input{STDIN_FILENO, POLLIN, 0};
    EXPECT_EQ(poll(&input, 1, 20000), 1);
}

// Stands in for standard output: types an answer as soon as the prompt appears.
struct Typist : std::streambuf {
    explicit Typist(int fd) : terminal(fd) {}

    int overflow(int c) override
    {
        type(terminal, "answer\n");
        return c;
    }

    int terminal;
};

TEST_F(KeyboardTest, WhatWasTypedBeforeThePromptIsDropped)
{
    inFreshProcess([] {
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_TRUE(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0);
        ASSERT_EQ(dup2(open(ptsname(terminal), O_RDWR | O_NOCTTY), STDIN_FILENO), STDIN_FILENO);
        type(terminal, "too early\n");

        Typist typist(terminal);
        std::streambuf *out = std::cout.rdbuf(&typist);
        EXPECT_EQ(waitOnKeyboardHit(">"), "answer");
        std::cout.rdbuf(out);
    });
}

} // namespace
} // namespace org::quarvel::util
