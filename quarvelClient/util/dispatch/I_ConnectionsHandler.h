#pragma once

#include "quarvelClient/client/protocol/I_QuarvelConnection.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::util::queue {
class I_Queue;
}

namespace org::quarvel::util::dispatch {

/// The states of a connection handler. A handler counts as connected in ALIVE and POLLING.
enum ConnectionState { START = 0, ALIVE = 1, POLLING = 2, DEAD = 3, END = 4 };

/// The protocol operations with failsafe behaviour on top: pinging, polling for the server and
/// a client queue for what is published or subscribed while it cannot be reached.
class QUARVEL_CXX_API I_ConnectionsHandler : public client::protocol::I_QuarvelConnection {
public:
    I_ConnectionsHandler() = default;
    I_ConnectionsHandler(const I_ConnectionsHandler &) = default;
    I_ConnectionsHandler &operator=(const I_ConnectionsHandler &) = default;

    /// Sends the queued entries, highest priority first. Returns how many were sent and removed,
    /// 0 when there was nothing to send, -1 when entries are queued but the handler is not ALIVE.
    virtual long flushQueue() = 0;
    /// The client queue, made on first use from the connect QoS's client queue property.
    virtual queue::I_Queue *getQueue() = 0;
    /// True when a connect QoS is stored and the delay of its server address is above 0.
    virtual bool isFailsafe() const = 0;
    /// ALIVE or POLLING.
    virtual bool isConnected() const = 0;
    /// Connects through the plug-in without any state handling; used by a queued connect.
    virtual ReferenceHolder<qos::ConnectQosData>
    connectRaw(const ReferenceHolder<qos::ConnectQosData> &connectQos) = 0;
    /// The protocol plug-in in use; fails before one is attached.
    virtual client::protocol::I_QuarvelConnection &getConnection() const = 0;
    /// The connect QoS the server returned (a copy of the connect QoS while polling from the
    /// first connect).
    virtual ReferenceHolder<qos::ConnectQosData> getConnectReturnQos() = 0;
    /// The same object as getConnectReturnQos.
    virtual ReferenceHolder<qos::ConnectQosData> getConnectQos() = 0;
};

} // namespace org::quarvel::util::dispatch
