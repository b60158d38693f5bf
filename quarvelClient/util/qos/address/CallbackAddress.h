#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/address/AddressBase.h"

namespace org::quarvel::util::qos::address {

/// The address at which the server delivers updates to this client.
class QUARVEL_CXX_API CallbackAddress : public AddressBase {
public:
    /// Reads the "dispatch/callback/" properties, and with a cluster node id then their variants
    /// for that node. A type that is not empty replaces the configured one.
    explicit CallbackAddress(Global &global, const std::string &type = "",
                             const std::string &nodeId = "");
    CallbackAddress(const AddressBase &other) : AddressBase(other) {}

    /// Whether messages sent to the login name, and not to this session, arrive here too.
    bool useForSubjectQueue() const { return useForSubjectQueue_; }
    void useForSubjectQueue(bool use) { useForSubjectQueue_ = use; }

    std::string toString() const { return getRawAddress(); }
    std::string usage() const;

private:
    void readSettings(const SettingsReader &settings);
};

} // namespace org::quarvel::util::qos::address
