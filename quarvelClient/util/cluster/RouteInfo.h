/*
 * Holds one hop as a plain value: the node, its stratum, a time in nanoseconds and the dirtyRead
 * flag. The setters check nothing, and toXml() writes the four fields as they stand.
 */
#pragma once

#include "quarvelClient/util/cluster/NodeId.h"
#include "quarvelClient/util/cxxApi.h"

#include <cstdint>

namespace org::quarvel::util::cluster {

/// One hop of a message through a cluster.
class QUARVEL_CXX_API RouteInfo {
public:
    // The empty id makes NodeId take "NoNameNode", so getId() gives a name even before setNodeId()
    // is called.
    explicit RouteInfo(Global &global) : nodeId_(global, "") {}
    RouteInfo(const NodeId &nodeId, int stratum, std::int64_t timestamp)
        : nodeId_(nodeId), stratum_(stratum), timestamp_(timestamp)
    {
    }

    void setNodeId(const NodeId &nodeId) { nodeId_ = nodeId; }
    NodeId getNodeId() const { return nodeId_; }
    std::string getId() const { return nodeId_.getId(); }
    /// The distance of this hop from the final node.
    void setStratum(int stratum) { stratum_ = stratum; }
    int getStratum() const { return stratum_; }
    void setTimestamp(std::int64_t nanos) { timestamp_ = nanos; }
    std::int64_t getTimestamp() const { return timestamp_; }
    void setDirtyRead(bool dirtyRead) { dirtyRead_ = dirtyRead; }
    bool getDirtyRead() const { return dirtyRead_; }

    std::string toXml(const std::string &extraOffset = "") const;

private:
    NodeId nodeId_;
    int stratum_ = 0;
    std::int64_t timestamp_ = 0;
    bool dirtyRead_ = false;
};

} // namespace org::quarvel::util::cluster
