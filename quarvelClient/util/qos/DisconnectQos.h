#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/ClientProperty.h"

namespace org::quarvel::util {
class Global;
}

namespace org::quarvel::util::qos {

/// The QoS of disconnect. It is only written, never read.
class QUARVEL_CXX_API DisconnectQos {
public:
    explicit DisconnectQos(Global &) {}

    bool getDeleteSubjectQueue() const { return deleteSubjectQueue_; }
    void setSubjectQueue(bool deleteIt) { deleteSubjectQueue_ = deleteIt; }
    bool getClearSessions() const { return clearSessions_; }
    void setClearSessions(bool clear) { clearSessions_ = clear; }
    /// Whether the client drops its own queued requests; the server is not told.
    bool getClearClientQueue() const { return clearClientQueue_; }
    void setClearClientQueue(bool clear) { clearClientQueue_ = clear; }

    /// The value is given plain, whatever the encoding. A name keeps its first value.
    void addClientProperty(const std::string &name, const std::string &value,
                           const std::string &type = "", const std::string &encoding = "");
    const ClientPropertyMap &getClientProperties() const { return clientProperties_; }

    std::string toXml(const std::string &extraOffset = "") const;

private:
    bool deleteSubjectQueue_ = true;
    bool clearSessions_ = false;
    bool clearClientQueue_ = false;
    ClientPropertyMap clientProperties_;
};

} // namespace org::quarvel::util::qos
