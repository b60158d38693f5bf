// Sends a message without content to itself: see EmptyContentCheck.h. The exit code is 0 when
// it came back.
#include "demo/EmptyContentCheck/EmptyContentCheck.h"
#include "demo/common/reportFailure.h"

#include "quarvelClient/util/Object_Lifetime_Manager.h"

using namespace org::quarvel;

int main(int argc, char **argv)
{
    bool passed = false;
    try {
        util::Object_Lifetime_Manager::init();
        util::Global &global = util::Global::getInstance("default");
        global.initialize(argc, argv);
        demo::EmptyContentCheck check(global);
        check.execute();
        passed = check.passed();
    } catch (...) {
        demo::reportFailure(std::current_exception());
    }
    try {
        util::Object_Lifetime_Manager::fini();
    } catch (...) {
        demo::reportCleanupFailure();
        passed = false;
    }
    return passed ? 0 : 1;
}
