#include "quarvelClient/util/dispatch/DispatchManager.h"

#include "quarvelClient/util/Global.h"

namespace org::quarvel::util::dispatch {

namespace {
constexpr const char *ME = "DispatchManager";
}

DispatchManager::DispatchManager(Global &global)
    : global_(global), log_(global.getLog("org.quarvel.util.dispatch"))
{
    if (log_.call())
        log_.call(ME, "::constructor");
}

DispatchManager::~DispatchManager()
{
    if (log_.call())
        log_.call(ME, "::destructor");
}

} // namespace org::quarvel::util::dispatch
