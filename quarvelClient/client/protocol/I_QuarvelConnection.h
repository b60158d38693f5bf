#pragma once

#include "quarvelClient/client/key/SubscribeKey.h"
#include "quarvelClient/client/key/UnSubscribeKey.h"
#include "quarvelClient/client/qos/EraseQos.h"
#include "quarvelClient/client/qos/GetQos.h"
#include "quarvelClient/client/qos/PublishReturnQos.h"
#include "quarvelClient/client/qos/SubscribeQos.h"
#include "quarvelClient/client/qos/SubscribeReturnQos.h"
#include "quarvelClient/client/qos/UnSubscribeQos.h"
#include "quarvelClient/util/MessageUnit.h"
#include "quarvelClient/util/ReferenceHolder.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/qos/ConnectQosData.h"
#include "quarvelClient/util/qos/DisconnectQos.h"

#include <string>
#include <vector>

namespace org::quarvel::client::protocol {

/// The server connection of a protocol plug-in. Every operation reports a failure by throwing
/// QuarvelException; a communication error, or a code beginning "user.configuration", means the
/// connection is lost.
class QUARVEL_CXX_API I_QuarvelConnection {
public:
    I_QuarvelConnection() = default;
    I_QuarvelConnection(const I_QuarvelConnection &) = default;
    I_QuarvelConnection &operator=(const I_QuarvelConnection &) = default;
    virtual ~I_QuarvelConnection() = default;

    /// Logs in and returns the connect QoS of the server, with its secret session id.
    virtual util::ReferenceHolder<util::qos::ConnectQosData>
    connect(const util::ReferenceHolder<util::qos::ConnectQosData> &qos) = 0;
    /// True when the server confirmed.
    virtual bool disconnect(const util::qos::DisconnectQos &qos) = 0;
    virtual std::string getProtocol() = 0;
    /// Releases sockets and threads; true when there were any.
    virtual bool shutdown() = 0;
    virtual std::string getLoginName() = 0;
    virtual bool isLoggedIn() = 0;
    virtual std::string ping(const std::string &qos) = 0;
    virtual qos::SubscribeReturnQos subscribe(const key::SubscribeKey &key,
                                              const qos::SubscribeQos &qos) = 0;
    virtual std::vector<util::MessageUnit> get(const key::SubscribeKey &key,
                                               const qos::GetQos &qos) = 0;
    /// One result per subscription removed.
    virtual std::vector<qos::SubscribeReturnQos> unSubscribe(const key::UnSubscribeKey &key,
                                                             const qos::UnSubscribeQos &qos) = 0;
    virtual qos::PublishReturnQos publish(const util::MessageUnit &msgUnit) = 0;
    /// Sends without waiting for an answer.
    virtual void publishOneway(const std::vector<util::MessageUnit> &msgUnitArr) = 0;
    /// One result per message, in order.
    virtual std::vector<qos::PublishReturnQos>
    publishArr(const std::vector<util::MessageUnit> &msgUnitArr) = 0;
    /// One result per topic erased.
    virtual std::vector<qos::PublishReturnQos> erase(const key::SubscribeKey &key,
                                                     const qos::EraseQos &qos) = 0;
};

} // namespace org::quarvel::client::protocol
