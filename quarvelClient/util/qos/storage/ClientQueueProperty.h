#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/storage/QueuePropertyBase.h"

namespace org::quarvel::util::qos::storage {

/// The client's own queue, which keeps requests while the server cannot be reached, with the
/// addresses of the server. Configured under "queue/connection/".
class QUARVEL_CXX_API ClientQueueProperty : public QueuePropertyBase {
public:
    explicit ClientQueueProperty(Global &global, const std::string &nodeId = "");
    ClientQueueProperty(const QueuePropertyBase &other) : QueuePropertyBase(other) {}

    /// Makes it the current address; the earlier ones stay behind it.
    void setAddress(const address::AddressBaseRef &address);
    void setAddresses(const AddressVector &addresses) { addresses_ = addresses; }
    /// The first address; the configured one is added when there is none.
    address::AddressBaseRef getCurrentAddress() const;

    std::string getSettings() const;
    static std::string usage();
};

} // namespace org::quarvel::util::qos::storage
