#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/QosState.h"

namespace org::quarvel::util {
class Global;
}

namespace org::quarvel::util::qos {

/// The answer to a publish, subscribe, unSubscribe, erase or update.
class QUARVEL_CXX_API StatusQosData : public QosState {
public:
    explicit StatusQosData(Global &) {}

    std::string getSubscriptionId() const { return subscriptionId_; }
    void setSubscriptionId(const std::string &id) { subscriptionId_ = id; }
    std::string getKeyOid() const { return keyOid_; }
    void setKeyOid(const std::string &oid) { keyOid_ = oid; }

    /// The length of the XML.
    std::size_t size() const { return toXml().size(); }
    /// The state "OK", with its info, and the receive time stamp are not written.
    std::string toXml(const std::string &extraOffset = "") const;

private:
    std::string subscriptionId_;
    std::string keyOid_;
};

} // namespace org::quarvel::util::qos
