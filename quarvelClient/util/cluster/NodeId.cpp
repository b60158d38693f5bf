#include "quarvelClient/util/cluster/NodeId.h"

#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/StringTrim.h"

namespace org::quarvel::util::cluster {

void NodeId::setId(const std::string &id)
{
    const std::string prefix = "/node/";
    const std::string path = id.rfind(prefix, 0) == 0 ? id.substr(prefix.size()) : id;
    if (path.rfind('/', 0) == 0)
        throw QuarvelException(INTERNAL_ILLEGAL_ARGUMENT, "NodeId",
                               "setId: The given cluster node ID '" + path +
                                   "' may not start with a '/'");
    // A reader trims attributes, so blanks before the cut would not come back.
    std::string name = path.substr(0, path.find('/'));
    StringTrim::trim(name);
    id_ = name.empty() ? "NoNameNode" : name;
}

} // namespace org::quarvel::util::cluster
