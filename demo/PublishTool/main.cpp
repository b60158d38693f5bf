// Publishes messages to a topic, then erases it: see PublishTool.h, or run with -help.
#include "demo/PublishTool/PublishTool.h"
#include "demo/common/runProgram.h"

using namespace org::quarvel;

int main(int argc, char **argv)
{
    return demo::runProgram(argc, argv, [](util::Global &global) {
        util::I_Log &log = global.getLog("demo");
        if (global.wantsHelp())
            demo::usage(log);
        demo::PublishTool publisher(global);
        return 0;
    });
}
