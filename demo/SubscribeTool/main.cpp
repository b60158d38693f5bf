// Subscribes to a topic and prints what arrives: see SubscribeTool.h, or run with -help.
#include "demo/SubscribeTool/SubscribeTool.h"
#include "demo/common/runProgram.h"

using namespace org::quarvel;

int main(int argc, char **argv)
{
    return demo::runProgram(argc, argv, [](util::Global &global) {
        if (global.wantsHelp()) {
            global.getLog("org.quarvel")
                .plain("", util::Global::usage() + "\nExample:\n" +
                               "   SubscribeTool -trace true -interactiveUpdate true\n" +
                               "   SubscribeTool -xpath '//key' -filter.query '^H.*'\n");
            return 1;
        }
        demo::SubscribeTool subscriber(global);
        return 0;
    });
}
