#pragma once

#include "quarvelClient/util/OwnSessionName.h"
#include "quarvelClient/util/Priority.h"
#include "quarvelClient/util/ReferenceCounterBase.h"
#include "quarvelClient/util/cluster/RouteInfo.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/ClientProperty.h"
#include "quarvelClient/util/qos/QosState.h"

#include <vector>

namespace org::quarvel::util::qos {

/// What the QoS of a message and the QoS of a query have in common.
class QUARVEL_CXX_API QosData : public ReferenceCounterBase, public QosState {
public:
    explicit QosData(Global &global, const std::string &serialData = "");

    Priority getPriority() const { return priority_; }
    void setPriority(Priority priority) { priority_ = priority; }
    bool isFromPersistenceStore() const { return fromPersistenceStore_; }
    void setFromPersistenceStore(bool fromStore) { fromPersistenceStore_ = fromStore; }

    SessionNameRef getSender() const { return sender_.holder(); }
    /// Const, because the connection stamps the sender into the messages it is handed.
    void setSender(const SessionNameRef &sender) const { sender_.share(sender); }

    /// Appends the hop, and renumbers the strata of the earlier hops upwards from its stratum.
    void addRouteInfo(const cluster::RouteInfo &routeInfo);
    std::vector<cluster::RouteInfo> getRouteNodes() const;
    void clearRoutes() { routeNodes_.clear(); }
    /// How often the message has passed the node.
    int count(const cluster::NodeId &nodeId) const;
    /// The flag of the first hop through the node, false when there is none.
    bool dirtyRead(const cluster::NodeId &nodeId) const;

    /// A property that is already there stays, and the new one is dropped.
    void addClientProperty(const ClientProperty &property);
    template <class T>
    void addClientProperty(const std::string &name, const T &value, const std::string &type = "",
                           const std::string &encoding = "", const std::string &charset = "")
    {
        addClientProperty(ClientProperty(name, value, type, encoding, charset));
    }
    bool hasClientProperty(const std::string &name) const;
    const ClientPropertyMap &getClientProperties() const { return clientProperties_; }
    void setClientProperties(const ClientPropertyMap &map) { clientProperties_ = map; }

    /// Throws bad_lexical_cast when the property is there but is not a T.
    template <class T>
    T getClientPropertyValue(const std::string &name, const T &defaultValue) const
    {
        const auto found = clientProperties_.find(name);
        if (found == clientProperties_.end())
            return defaultValue;
        T value{};
        found->second.getValue(value);
        return value;
    }
    std::string getClientPropertyValue(const std::string &name, const char *defaultValue) const
    {
        return getClientPropertyValue<std::string>(name, defaultValue);
    }

    /// The length of the XML.
    std::size_t size() const { return toXml("").size(); }
    virtual std::string toXml(const std::string &extraOffset = "") const;

    /// The caller owns the copy.
    virtual QosData *getClone() const { return new QosData(*this); }

protected:
    std::string dumpClientProperties(const std::string &extraOffset, bool clearText = false) const;

    FixedRef<Global> global_;

private:
    std::string serialData_;
    Priority priority_ = NORM_PRIORITY;
    bool fromPersistenceStore_ = false;
    /// Numbered when handed out, which keeps each add constant: the last hop at lastStratum_,
    /// each earlier one a step above the one after it.
    std::vector<cluster::RouteInfo> routeNodes_;
    int lastStratum_ = 0;
    ClientPropertyMap clientProperties_;
    mutable OwnSessionName sender_;
};

} // namespace org::quarvel::util::qos
