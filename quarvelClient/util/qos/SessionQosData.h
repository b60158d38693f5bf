#pragma once

#include "quarvelClient/util/OwnSessionName.h"
#include "quarvelClient/util/ReferenceCounterBase.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::util::qos {

/// The settings of a login session, with defaults from the "session." properties.
class QUARVEL_CXX_API SessionQosData : public ReferenceCounterBase {
public:
    /// The property "session.name" overrides the given name and id.
    SessionQosData(Global &global, const std::string &defaultUserName, long pubSessionId);
    /// An empty name is taken from the properties.
    explicit SessionQosData(Global &global, const std::string &absoluteName = "");

    SessionNameRef getSessionName() const { return name_.holder(); }
    void setAbsoluteName(const std::string &name) { name_->setAbsoluteName(name); }
    std::string getAbsoluteName() const { return name_->getAbsoluteName(); }
    std::string getRelativeName() const { return name_->getRelativeName(); }
    void setClusterNodeId(const std::string &nodeId) { name_->setClusterNodeId(nodeId); }
    std::string getClusterNodeId() const { return name_->getClusterNodeId(); }
    /// The login name.
    void setSubjectId(const std::string &subjectId) { name_->setSubjectId(subjectId); }
    std::string getSubjectId() const { return name_->getSubjectId(); }
    void setPubSessionId(long pubSessionId) { name_->setPubSessionId(pubSessionId); }
    long getPubSessionId() const { return name_->getPubSessionId(); }

    /// 0 is for ever; the value is limited to 32 bits.
    void setTimeout(long millis);
    long getTimeout() const { return timeout_; }
    void setMaxSessions(int maxSessions) { maxSessions_ = maxSessions; }
    int getMaxSessions() const { return maxSessions_; }
    /// Whether the login ends the other sessions of the same login name.
    void setClearSessions(bool clear) { clearSessions_ = clear; }
    bool getClearSessions() const { return clearSessions_; }
    void setReconnectSameClientOnly(bool only) { reconnectSameClientOnly_ = only; }
    bool getReconnectSameClientOnly() const { return reconnectSameClientOnly_; }
    void setSecretSessionId(const std::string &sessionId) { secretSessionId_ = sessionId; }
    std::string getSecretSessionId() const { return secretSessionId_; }

    /// Holds the secret session id, so it is not for the log.
    std::string toXml(const std::string &extraOffset = "") const;
    static std::string usage();

private:
    static constexpr int DEFAULT_timeout = 86400000;
    static constexpr int DEFAULT_maxSessions = 10;

    void readSettings(Global &global);

    int timeout_ = DEFAULT_timeout;
    int maxSessions_ = DEFAULT_maxSessions;
    bool clearSessions_ = false;
    bool reconnectSameClientOnly_ = false;
    std::string secretSessionId_;
    OwnSessionName name_;
};

} // namespace org::quarvel::util::qos
