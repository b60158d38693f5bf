#pragma once

#include "quarvelClient/util/qos/MsgQosData.h"
#include "quarvelClient/util/qos/PendingProperty.h"
#include "quarvelClient/util/qos/storage/QueuePropertyFactory.h"

namespace org::quarvel::util::qos {

/// Reads the QoS of updates and of fetched messages. One reader may be shared by several threads.
class MsgQosFactory : public parser::XmlHandlerBase {
public:
    explicit MsgQosFactory(Global &global);

    /// An empty text and a text without a qos element give the defaults. The elements topic,
    /// queue, timestamp, subscribable and forceDestroy, which MsgQosData writes, are not read.
    MsgQosData readObject(const std::string &xmlQos);

    /// Kept for the application; reading does not depend on it.
    void sendRemainingLife(bool send) { sendRemainingLife_ = send; }
    bool sendRemainingLife() const { return sendRemainingLife_; }

    void startElement(const std::string &name, const parser::AttributeMap &attrs) override;
    void endElement(const std::string &name) override;

private:
    void startQosChild(const std::string &name, const parser::AttributeMap &attrs);
    void startDestination(const parser::AttributeMap &attrs);
    void startExpiration(const parser::AttributeMap &attrs);
    void startNode(const parser::AttributeMap &attrs);
    void endQosChild(const std::string &name);
    void endDestination();
    void endNestedQueue();
    void takeStoreProperty();

    MsgQosData data_;
    std::optional<Destination> destination_;
    std::optional<cluster::RouteInfo> routeInfo_;
    PendingProperty clientProperty_;
    storage::QueuePropertyFactory queueFactory_;
    bool inQos_ = false;
    bool inRoute_ = false;
    bool sendRemainingLife_ = true;
};

} // namespace org::quarvel::util::qos
