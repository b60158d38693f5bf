// Publishes messages to a topic, then erases it: see PublishTool.h, or run with -help.
#include "demo/PublishTool/PublishTool.h"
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
        util::I_Log &log = global.getLog("demo");
        if (global.wantsHelp())
            demo::usage(log);
        demo::PublishTool publisher(global);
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
