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
    routeNodes_.push_back(routeInfo);
    lastStratum_ = std::max(routeInfo.getStratum(), 0);
}

std::vector<cluster::RouteInfo> QosData::getRouteNodes() const
{
    std::vector<cluster::RouteInfo> route = routeNodes_;
    long stratum = lastStratum_;
    for (auto hop = route.rbegin(); hop != route.rend(); ++hop)
        hop->setStratum(clampToInt(stratum++));
    return route;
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
