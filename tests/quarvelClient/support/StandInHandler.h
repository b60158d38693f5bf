#pragma once

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/dispatch/I_ConnectionsHandler.h"

#include <string>
#include <vector>

namespace org::quarvel::test {

/// One request as a protocol plug-in would hand it on: key, QoS and content texts.
struct SentRequest {
    std::string method;
    std::string key;
    std::string qos;
    std::string content;

    bool operator==(const SentRequest &other) const
    {
        return method == other.method && key == other.key && qos == other.qos &&
               content == other.content;
    }
};

inline std::ostream &operator<<(std::ostream &out, const SentRequest &request)
{
    return out << request.method << " key=" << request.key << " qos=" << request.qos
               << " content=" << request.content;
}

/// A connection that records every request and answers it, or fails with failureCode when that
/// is set.
class RecordingConnection : public client::protocol::I_QuarvelConnection {
public:
    using ConnectQosRef = util::ReferenceHolder<util::qos::ConnectQosData>;

    explicit RecordingConnection(util::Global &global) : global_(global) {}

    ConnectQosRef connect(const ConnectQosRef &qos) override
    {
        record({"connect", "", qos->toXml(""), ""});
        return ConnectQosRef(new util::qos::ConnectQosData(*qos));
    }
    bool disconnect(const util::qos::DisconnectQos &) override { return true; }
    std::string getProtocol() override { return "SOCKET"; }
    bool shutdown() override { return false; }
    std::string getLoginName() override { return "tev"; }
    bool isLoggedIn() override { return true; }
    std::string ping(const std::string &) override { return "<qos/>"; }
    client::qos::SubscribeReturnQos subscribe(const client::key::SubscribeKey &key,
                                              const client::qos::SubscribeQos &qos) override
    {
        record({"subscribe", key.toXml(), qos.toXml(), ""});
        util::qos::StatusQosData status(global_);
        status.setSubscriptionId("__subId:" + std::to_string(sent.size()));
        return {global_, status};
    }
    std::vector<util::MessageUnit> get(const client::key::SubscribeKey &,
                                       const client::qos::GetQos &) override
    {
        return {};
    }
    std::vector<client::qos::SubscribeReturnQos>
    unSubscribe(const client::key::UnSubscribeKey &key,
                const client::qos::UnSubscribeQos &qos) override
    {
        record({"unSubscribe", key.toXml(), qos.toXml(), ""});
        return {};
    }
    client::qos::PublishReturnQos publish(const util::MessageUnit &unit) override
    {
        record({"publish", unit.getKey().toXml(), unit.getQos().toXml(""), unit.getContentStr()});
        client::qos::PublishReturnQos answer(global_);
        answer.setKeyOid(unit.getKey().getOid());
        return answer;
    }
    void publishOneway(const std::vector<util::MessageUnit> &) override {}
    std::vector<client::qos::PublishReturnQos>
    publishArr(const std::vector<util::MessageUnit> &) override
    {
        return {};
    }
    std::vector<client::qos::PublishReturnQos> erase(const client::key::SubscribeKey &key,
                                                     const client::qos::EraseQos &qos) override
    {
        record({"erase", key.toXml(), qos.toXml(), ""});
        return {};
    }

    std::vector<SentRequest> sent;
    std::string failureCode;

private:
    void record(const SentRequest &request)
    {
        if (!failureCode.empty())
            throw util::QuarvelException(util::ErrorCode(failureCode, "stand-in"), "stand-in",
                                         request.method);
        sent.push_back(request);
    }

    util::Global &global_;
};

/// A connection handler without states: every request goes straight to its connection, the
/// recording one or the one given.
class StandInHandler : public util::dispatch::I_ConnectionsHandler {
public:
    using ConnectQosRef = RecordingConnection::ConnectQosRef;

    explicit StandInHandler(util::Global &global) : connection(global), target_(connection) {}
    StandInHandler(util::Global &global, client::protocol::I_QuarvelConnection &target)
        : connection(global), target_(target)
    {
    }

    ConnectQosRef connect(const ConnectQosRef &qos) override { return target_.connect(qos); }
    bool disconnect(const util::qos::DisconnectQos &qos) override
    {
        return target_.disconnect(qos);
    }
    std::string getProtocol() override { return target_.getProtocol(); }
    bool shutdown() override { return target_.shutdown(); }
    std::string getLoginName() override { return target_.getLoginName(); }
    bool isLoggedIn() override { return target_.isLoggedIn(); }
    std::string ping(const std::string &qos) override { return target_.ping(qos); }
    client::qos::SubscribeReturnQos subscribe(const client::key::SubscribeKey &key,
                                              const client::qos::SubscribeQos &qos) override
    {
        return target_.subscribe(key, qos);
    }
    std::vector<util::MessageUnit> get(const client::key::SubscribeKey &key,
                                       const client::qos::GetQos &qos) override
    {
        return target_.get(key, qos);
    }
    std::vector<client::qos::SubscribeReturnQos>
    unSubscribe(const client::key::UnSubscribeKey &key,
                const client::qos::UnSubscribeQos &qos) override
    {
        return target_.unSubscribe(key, qos);
    }
    client::qos::PublishReturnQos publish(const util::MessageUnit &unit) override
    {
        return target_.publish(unit);
    }
    void publishOneway(const std::vector<util::MessageUnit> &units) override
    {
        target_.publishOneway(units);
    }
    std::vector<client::qos::PublishReturnQos>
    publishArr(const std::vector<util::MessageUnit> &units) override
    {
        return target_.publishArr(units);
    }
    std::vector<client::qos::PublishReturnQos> erase(const client::key::SubscribeKey &key,
                                                     const client::qos::EraseQos &qos) override
    {
        return target_.erase(key, qos);
    }

    long flushQueue() override { return 0; }
    util::queue::I_Queue *getQueue() override { return nullptr; }
    bool isFailsafe() const override { return true; }
    bool isConnected() const override { return true; }
    ConnectQosRef connectRaw(const ConnectQosRef &qos) override { return target_.connect(qos); }
    client::protocol::I_QuarvelConnection &getConnection() const override { return target_; }
    ConnectQosRef getConnectReturnQos() override { return {}; }
    ConnectQosRef getConnectQos() override { return {}; }

    mutable RecordingConnection connection;

private:
    client::protocol::I_QuarvelConnection &target_;
};

} // namespace org::quarvel::test
