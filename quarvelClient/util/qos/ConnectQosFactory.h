#pragma once

#include "quarvelClient/authentication/SecurityQosFactory.h"
#include "quarvelClient/util/qos/ConnectQosData.h"
#include "quarvelClient/util/qos/PendingProperty.h"
#include "quarvelClient/util/qos/SessionQosFactory.h"
#include "quarvelClient/util/qos/storage/QueuePropertyFactory.h"

namespace org::quarvel::util::qos {

/// Reads the server's answer to connect, and stored connect requests. One reader may be shared by
/// several threads.
class ConnectQosFactory : public parser::XmlHandlerBase {
public:
    explicit ConnectQosFactory(Global &global);
    ~ConnectQosFactory() override;

    /// What the text leaves out keeps its configured default, so an empty text gives the defaults;
    /// any other text without a qos element is a "user.illegalArgument". Of the connection queues,
    /// of the addresses in a queue and of the server references the last in the text comes first.
    ReferenceHolder<ConnectQosData> readObject(const std::string &xmlQos);

    void startElement(const std::string &name, const parser::AttributeMap &attrs) override;
    void characters(const std::string &text) override;
    void endElement(const std::string &name) override;

private:
    void prep();
    void startQosChild(const std::string &name, const parser::AttributeMap &attrs);
    void endQosChild(const std::string &name);
    void endDelegated(const std::string &name);
    void takeQueue();
    void takeSecurityService();

    SessionQosFactory sessionFactory_;
    authentication::SecurityQosFactory securityFactory_;
    storage::QueuePropertyFactory queueFactory_;
    ReferenceHolder<ConnectQosData> data_;
    PendingProperty clientProperty_;
    std::string securityStartTag_; // not empty inside securityService
    std::string serverRefType_;
    bool inQos_ = false;
    bool mayLogText_ = false; // the element that started last is open and holds no credentials
    bool hasConnectionQueue_ = false;
};

} // namespace org::quarvel::util::qos
