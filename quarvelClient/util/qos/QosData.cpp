#include "quarvelClient/util/qos/QosData.h"
#include "quarvelClient/util/clampToInt.h"

#include <algorithm>

namespace org::quarvel::util::qos {

QosData::QosData(Global &global, const std::string &serialData)
    : global_(global), serialData_(serialData), sender_(global, "")
{
}

void QosData::addRouteInfo(const cluster::RouteInfo &routeInfo)
{
    long stratum = std::max(routeInfo.getStratum(), 0);
    routeNodes_.push_back(routeInfo);
    for (auto hop = routeNodes_.rbegin(); hop != routeNodes_.rend(); ++hop)
        hop->setStratum(clampToInt(stratum++));
}

int QosData::count(const cluster::NodeId &nodeId) const
{
    return static_cast<int>(
        std::count_if(routeNodes_.begin(), routeNodes_.end(),
                      [&](const cluster::RouteInfo &hop) { return hop.getNodeId() == nodeId; }));
}

bool QosData::dirtyRead(const cluster::NodeId &nodeId) const
{
    for (const auto &hop : routeNodes_) {
        if (hop.getNodeId() == nodeId)
            return hop.getDirtyRead();
    }
    return false;
}

void QosData::addClientProperty(const ClientProperty &property)
{
    clientProperties_.emplace(property.getName(), property);
}

bool QosData::hasClientProperty(const std::string &name) const
{
    return clientProperties_.count(name) != 0;
}

std::string QosData::toXml(const std::string &) const
{
    return "<error>QosData::toXml: PLEASE IMPLEMENT IN_BASE CLASS</error>";
}

std::string QosData::dumpClientProperties(const std::string &extraOffset, bool clearText) const
{
    return dumpPropertyMap(clientProperties_, extraOffset, clearText);
}

} // namespace org::quarvel::util::qos
