// Sends a message without content to itself: see EmptyContentCheck.h. The exit code is 0 when
// it came back.
#include "demo/EmptyContentCheck/EmptyContentCheck.h"
#include "demo/common/runProgram.h"

using namespace org::quarvel;

int main(int argc, char **argv)
{
    return demo::runProgram(argc, argv, [](util::Global &global) {
        demo::EmptyContentCheck check(global);
        check.execute();
        return check.passed() ? 0 : 1;
    });
}
