#pragma once

#include "quarvelClient/util/qos/MsgQosData.h"
#include "quarvelClient/util/qos/PendingProperty.h"
#include "quarvelClient/util/qos/storage/QueuePropertyFactory.h"

namespace org::quarvel::util::qos {

/// Reads the QoS of updates and of fetched messages. One reader may be shared by several threads.
class MsgQosFactory : public parser::XmlHandlerBase {
public:
    explicit MsgQosFactory(Global &global);

    /// An empty text and a text without a qos element give the defaults. What MsgQosData writes
    /// reads back as it was, so a stored message goes out again unchanged.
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
    /// Throws "user.illegalArgument" for an id that NodeId refuses.
    cluster::NodeId nodeIdOf(const std::string &id) const;
    void startNode(const parser::AttributeMap &attrs);
    void startTopic(const parser::AttributeMap &attrs);
    void startQueue(const std::string &name, const parser::AttributeMap &attrs);
    void endQosChild(const std::string &name);
    void endDestination();
    void endNestedQueue();
    void endTopicQueue();
    void takeStoreProperty();

    MsgQosData data_;
    std::optional<Destination> destination_;
    std::optional<cluster::RouteInfo> routeInfo_;
    PendingProperty clientProperty_;
    storage::QueuePropertyFactory queueFactory_;
    bool inQos_ = false;
    bool inRoute_ = false;
    bool inTopic_ = false;
    bool inTopicQueue_ = false; // the queue element of the topic is delegated
    bool sendRemainingLife_ = true;
};

} // namespace org::quarvel::util::qos
