/*
 * Builds the exception for a missing plug-in and returns it, leaving the throw to the caller; the
 * client's version and build timestamp are joined into one argument, and the message names the
 * type and version asked for.
 */
#include "quarvelClient/util/plugin/unsupportedPlugin.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"

namespace org::quarvel::util::plugin {

QuarvelException unsupportedPlugin(const std::string &location, const std::string &type,
                                   const std::string &version)
{
    return QuarvelException(RESOURCE_CONFIGURATION_PLUGIN_FAILED, Constants::CLIENT_NODE_LABEL,
                            location, "en",
                            Global::getVersion() + " " + Global::getBuildTimestamp(), "", "",
                            "plugin: '" + type + "' and version: '" + version + "' not supported",
                            "<transactioninfo/>");
}

} // namespace org::quarvel::util::plugin
