#pragma once

#include "quarvelClient/authentication/SecurityQos.h"
#include "quarvelClient/util/ServerRef.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/SessionQosData.h"
#include "quarvelClient/util/qos/storage/CbQueueProperty.h"
#include "quarvelClient/util/qos/storage/ClientQueueProperty.h"

#include <deque>
#include <vector>

namespace org::quarvel::util::qos {

/// The QoS of connect, and of the server's answer to it. A copy has its own session settings but
/// shares the address objects with its source.
class QUARVEL_CXX_API ConnectQosData : public ReferenceCounterBase {
public:
    /// An empty user name or password, and everything else, comes from the properties.
    explicit ConnectQosData(Global &global, const std::string &user = "",
                            const std::string &password = "", long publicSessionId = 0);

    authentication::SecurityQos &getSecurityQos() { return securityQos_; }
    const authentication::SecurityQos &getSecurityQos() const { return securityQos_; }
    void setSecurityQos(const authentication::SecurityQos &security) { securityQos_ = security; }

    SessionQosData &getSessionQos() const { return *session_.data; }
    ReferenceHolder<SessionQosData> getSessionQosRef() const { return session_.data; }
    /// Stores a copy.
    void setSessionQos(const SessionQosData &session);
    /// Shares the object.
    void setSessionQos(const ReferenceHolder<SessionQosData> &session) { session_.data = session; }
    std::string getSecretSessionId() const { return getSessionQos().getSecretSessionId(); }
    /// The absolute session name.
    std::string getUserId() const { return getSessionQos().getAbsoluteName(); }

    /// Whether this client accepts point-to-point messages.
    bool getPtp() const { return ptp_; }
    void setPtp(bool ptp) { ptp_ = ptp; }
    bool isClusterNode() const { return clusterNode_; }
    void setClusterNode(bool clusterNode) { clusterNode_ = clusterNode; }
    bool isRefreshSession() const { return refreshSession_; }
    void setRefreshSession(bool refresh) { refreshSession_ = refresh; }
    bool isDuplicateUpdates() const { return duplicateUpdates_; }
    void setDuplicateUpdates(bool duplicate) { duplicateUpdates_ = duplicate; }
    /// In the server's answer: an existing session was resumed.
    bool isReconnected() const { return reconnected_; }
    void setReconnected(bool reconnected) { reconnected_ = reconnected; }
    bool isPersistent() const { return persistent_; }
    void setPersistent(bool persistent) { persistent_ = persistent; }
    std::string getInstanceId() const { return instanceId_; }
    void setInstanceId(const std::string &instanceId) { instanceId_ = instanceId; }
    static std::string getBoolAsString(bool flag);

    /// The one added last is the one in use.
    void addClientQueueProperty(const storage::ClientQueueProperty &queue);
    storage::ClientQueueProperty &getClientQueueProperty() { return clientQueues_.front(); }
    const storage::ClientQueueProperty &getClientQueueProperty() const
    {
        return clientQueues_.front();
    }
    address::AddressBaseRef getAddress() const;
    /// Makes it the current server address; the earlier ones stay behind it.
    void setAddress(const address::AddressBaseRef &address);

    storage::CbQueueProperty &getSessionCbQueueProperty() { return cbQueue_; }
    const storage::CbQueueProperty &getSessionCbQueueProperty() const { return cbQueue_; }
    void setSessionCbQueueProperty(const storage::CbQueueProperty &queue) { cbQueue_ = queue; }
    address::AddressBaseRef getCbAddress() const { return cbQueue_.getCurrentCallbackAddress(); }
    /// Replaces the current callback address.
    void addCbAddress(const address::AddressBaseRef &address);
    /// The plug-in type of the callback queue.
    std::string getCallbackType() const { return cbQueue_.getType(); }

    /// The current reference first.
    std::vector<ServerRef> getServerReferences() const
    {
        return {serverReferences_.begin(), serverReferences_.end()};
    }
    /// The first reference; one of the default protocol is added when there is none.
    ServerRef getServerRef();

    /// A property that is already there stays, and the new one is dropped.
    void addClientProperty(const ClientProperty &property);
    const ClientPropertyMap &getClientProperties() const { return clientProperties_; }
    std::string dumpClientProperties(const std::string &extraOffset, bool clearText = false) const;

    /// Holds the password and the secret session ids: log toLogXml() instead. Connection queues and
    /// server references go current one last, so that ConnectQosFactory reads them back in order.
    std::string toXml(const std::string &extraOffset = "") const;
    /// The same text with "***" in place of the password and of every secret session id.
    std::string toLogXml(const std::string &extraOffset = "") const;

private:
    friend class ConnectQosFactory;

    /// Handed out by reference count, but copied with its owner.
    struct OwnSession {
        explicit OwnSession(SessionQosData *session) : data(session) {}
        OwnSession(const OwnSession &other) : data(new SessionQosData(*other.data)) {}
        OwnSession &operator=(const OwnSession &other);

        ReferenceHolder<SessionQosData> data;
    };

    void addServerRef(const ServerRef &serverRef);

    authentication::SecurityQos securityQos_;
    OwnSession session_;
    bool ptp_ = true;
    bool clusterNode_ = false;
    bool refreshSession_ = false;
    bool duplicateUpdates_ = true;
    bool reconnected_ = false;
    std::string instanceId_;
    bool persistent_ = false;
    std::deque<storage::ClientQueueProperty> clientQueues_; // never empty
    storage::CbQueueProperty cbQueue_;
    std::deque<ServerRef> serverReferences_; // a reader adds each in front of those before it
    ClientPropertyMap clientProperties_;
};

} // namespace org::quarvel::util::qos
