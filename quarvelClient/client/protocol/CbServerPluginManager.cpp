#include "quarvelClient/client/protocol/CbServerPluginManager.h"

#include "quarvelClient/util/Global.h"

namespace org::quarvel::client::protocol {

CbServerPluginManager::CbServerPluginManager(util::Global &global)
    : global_(global), log_(global.getLog("org.quarvel.client"))
{
    if (log_.call())
        log_.call("CbServerPluginManager", "::constructor");
}

} // namespace org::quarvel::client::protocol
