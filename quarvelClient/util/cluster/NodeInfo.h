#pragma once

#include "quarvelClient/util/cluster/NodeId.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/address/AddressBase.h"

#include <map>

namespace org::quarvel::util::cluster {

/// One server of a cluster, with its addresses and the nodes that stand in for it.
class QUARVEL_CXX_API NodeInfo {
public:
    /// By raw address.
    using AddressMap = std::map<std::string, qos::address::AddressBaseRef>;
    using NodeMap = std::map<std::string, NodeId>;

    NodeInfo(Global &global, const NodeId &nodeId) : global_(global), nodeId_(nodeId) {}

    std::string getId() const { return nodeId_.getId(); }
    NodeId getNodeId() const { return nodeId_; }
    void setNodeId(const NodeId &nodeId) { nodeId_ = nodeId; }

    // An address or node that is already there stays.
    void addAddress(const qos::address::AddressBaseRef &address);
    void addCbAddress(const qos::address::AddressBaseRef &address);
    void addBackupnode(const NodeId &nodeId) { backupnodeMap_.emplace(nodeId.getId(), nodeId); }

    /// The lowest address; when there is none, the configured one, which is not added.
    qos::address::AddressBaseRef getAddress() const;
    /// The lowest callback address; the configured one is added when there is none.
    qos::address::AddressBaseRef getCbAddress();
    /// Callback addresses do not count.
    bool contains(const qos::address::AddressBaseRef &address) const;

    AddressMap getAddressMap() const { return addressMap_; }
    AddressMap getCbAddressMap() const { return cbAddressMap_; }
    NodeMap getBackupnodeMap() const { return backupnodeMap_; }

    /// Not part of the XML.
    bool isNameService() const { return nameService_; }
    void setNameService(bool nameService) { nameService_ = nameService; }

    std::string toXml(const std::string &extraOffset = "") const;

private:
    FixedRef<Global> global_;
    NodeId nodeId_;
    AddressMap cbAddressMap_;
    AddressMap addressMap_;
    NodeMap backupnodeMap_;
    bool nameService_ = false;
};

} // namespace org::quarvel::util::cluster
