#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/address/AddressBase.h"

namespace org::quarvel::util::qos::address {

/// The address of the server, with the failsafe settings of the connection to it.
class QUARVEL_CXX_API Address : public AddressBase {
public:
    /// Reads the "dispatch/connection/" properties, and with a cluster node id then their variants
    /// for that node. A type that is not empty replaces the configured one.
    explicit Address(Global &global, const std::string &type = "", const std::string &nodeId = "");
    Address(const AddressBase &other) : AddressBase(other) {}

    /// The entry limit of the client queue.
    void setMaxEntries(long maxEntries);
    long getMaxEntries() const { return maxEntries_; }

    std::string getSettings() const;
    std::string toString() const { return getRawAddress(); }
    std::string usage() const;
};

} // namespace org::quarvel::util::qos::address
