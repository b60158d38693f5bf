#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/storage/QueuePropertyBase.h"

namespace org::quarvel::util::qos::storage {

/// The server's queue of updates for a session or a login name, with the addresses they go to.
/// Configured under "queue/callback/".
class QUARVEL_CXX_API CbQueueProperty : public QueuePropertyBase {
public:
    /// Starts with the configured callback address.
    explicit CbQueueProperty(Global &global, const std::string &relating = "",
                             const std::string &nodeId = "");
    CbQueueProperty(const QueuePropertyBase &other) : QueuePropertyBase(other) {}

    /// "subject" or "callback", in any case; everything else gives "callback".
    void setRelating(const std::string &relating);
    bool isSubjectRelated() const { return getRelating() == Constants::RELATING_SUBJECT; }
    bool isSessionRelated() const { return getRelating() == Constants::RELATING_CALLBACK; }

    /// Replaces the current address; any others stay.
    void setCallbackAddress(const address::AddressBaseRef &address);
    void setCallbackAddresses(const AddressVector &addresses) { addresses_ = addresses; }
    AddressVector getCallbackAddresses() const { return addresses_; }
    /// The first address; the configured one is added when there is none.
    address::AddressBaseRef getCurrentCallbackAddress() const;

    std::string getSettings() const;
    static std::string usage();
    static std::string &toLowerCase(std::string &text);
};

} // namespace org::quarvel::util::qos::storage
