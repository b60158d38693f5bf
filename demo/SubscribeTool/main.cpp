// Subscribes to a topic and prints what arrives: see SubscribeTool.h, or run with -help.
#include "demo/SubscribeTool/SubscribeTool.h"
#include "demo/common/reportFailure.h"

#include "quarvelClient/util/Object_Lifetime_Manager.h"

using namespace org::quarvel;

int main(int argc, char **argv)
{
    int exitCode = 0;
    try {
        util::Object_Lifetime_Manager::init();
        util::Global &global = util::Global::getInstance("default");
        global.initialize(argc, argv);
        if (global.wantsHelp()) {
            global.getLog("org.quarvel")
                .plain("", util::Global::usage() + "\nExample:\n" +
                               "   SubscribeTool -trace true -interactiveUpdate true\n" +
                               "   SubscribeTool -xpath '//key' -filter.query '^H.*'\n");
            exitCode = 1;
        } else {
            demo::SubscribeTool subscriber(global);
        }
    } catch (...) {
        demo::reportFailure(std::current_exception());
        exitCode = 1;
    }
    try {
        util::Object_Lifetime_Manager::fini();
    } catch (...) {
        demo::reportCleanupFailure();
        exitCode = 1;
    }
    return exitCode;
}
