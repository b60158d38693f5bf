#include "quarvelClient/util/qos/ConnectQosFactory.h"

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/parser/XmlSecrets.h"
#include "quarvelClient/util/parser/XmlText.h"
#include "quarvelClient/util/thread/Lock.h"

#include <utility>

namespace org::quarvel::util::qos {

namespace {
constexpr const char *ME = "ConnectQosFactory";
using DataRef = ReferenceHolder<ConnectQosData>;
} // namespace

ConnectQosFactory::ConnectQosFactory(Global &global)
    : XmlHandlerBase(global), sessionFactory_(global), securityFactory_(global),
      queueFactory_(global)
{
    if (log_.call())
        log_.call(ME, "constructor");
}

ConnectQosFactory::~ConnectQosFactory()
{
    if (log_.call())
        log_.call(ME, "destructor");
}

DataRef ConnectQosFactory::readObject(const std::string &xmlQos)
{
    thread::Lock lock(parseMutex_);
    prep();
    init(xmlQos.empty() ? "<qos/>" : xmlQos);
    if (data_.isNull())
        throw QuarvelException(USER_ILLEGAL_ARGUMENT, std::string(ME) + "::readObject",
                               "The connect QoS has no <qos> element: " + xml::maskSecrets(xmlQos));
    return std::exchange(data_, DataRef());
}

void ConnectQosFactory::prep()
{
    data_ = DataRef();
    clientProperty_.discard();
    securityStartTag_.clear();
    serverRefType_.clear();
    inQos_ = mayLogText_ = hasConnectionQueue_ = false;
}

void ConnectQosFactory::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    if (getSubReader()) {
        forwardStart(name, attrs);
        return;
    }
    if (!securityStartTag_.empty())
        return;

    clearCharacters();
    if (name == "qos") {
        prep();
        data_ = DataRef(new ConnectQosData(global_));
        inQos_ = true;
    } else if (inQos_) {
        startQosChild(name, attrs);
    }
}

void ConnectQosFactory::startQosChild(const std::string &name, const parser::AttributeMap &attrs)
{
    if (name == "queue") {
        queueFactory_.reset();
        delegateElement(queueFactory_, name, attrs);
    } else if (name == "session") {
        sessionFactory_.reset();
        delegateElement(sessionFactory_, name, attrs);
    } else if (name == "securityService") {
        securityStartTag_ = getStartElementAsString(name, attrs);
    } else if (name == "serverRef") {
        getStringAttr(attrs, "type", serverRefType_);
    } else if (name == "clientProperty") {
        clientProperty_.start(attrs);
    }
    mayLogText_ = !getSubReader() && securityStartTag_.empty() && name != "passwd";
}

void ConnectQosFactory::characters(const std::string &text)
{
    XmlHandlerBase::characters(text);
    if (mayLogText_ && log_.trace())
        log_.trace(ME, "characters, character:'" + xml::maskSecrets(characterBuffer_.text()) + "'");
}

void ConnectQosFactory::endElement(const std::string &name)
{
    mayLogText_ = false;
    if (getSubReader()) {
        endDelegated(name);
    } else if (!securityStartTag_.empty()) {
        if (name != "securityService")
            return;
        takeSecurityService();
    } else if (name == "qos") {
        inQos_ = false;
    } else if (inQos_) {
        endQosChild(name);
    }
    clearCharacters();
}

void ConnectQosFactory::endQosChild(const std::string &name)
{
    if (name == "ptp") {
        data_->setPtp(getFlagText());
    } else if (name == "clusterNode") {
        data_->setClusterNode(getFlagText());
    } else if (name == "refreshSession") {
        data_->setRefreshSession(getFlagText());
    } else if (name == "duplicateUpdates") {
        data_->setDuplicateUpdates(getFlagText());
    } else if (name == "reconnected") {
        data_->setReconnected(getFlagText());
    } else if (name == "persistent") {
        data_->setPersistent(getFlagText());
    } else if (name == "instanceId") {
        data_->setInstanceId(characterBuffer_.text());
    } else if (name == "serverRef") {
        data_->addServerRef(ServerRef(serverRefType_, characterBuffer_.text()));
    } else if (name == "clientProperty") {
        if (const auto property = clientProperty_.finish(characterBuffer_.text()))
            data_->addClientProperty(*property);
    }
}

void ConnectQosFactory::endDelegated(const std::string &name)
{
    if (!forwardEnd(name))
        return;
    if (name == "session")
        data_->setSessionQos(sessionFactory_.getData());
    else
        takeQueue();
}

void ConnectQosFactory::takeQueue()
{
    const storage::QueuePropertyBase queue = queueFactory_.getQueueProperty();
    if (queue.getRelating() != Constants::RELATING_CLIENT)
        data_->setSessionCbQueueProperty(queue);
    else if (std::exchange(hasConnectionQueue_, true))
        data_->addClientQueueProperty(queue);
    else
        data_->getClientQueueProperty() = queue; // in place of the configured one
}

void ConnectQosFactory::takeSecurityService()
{
    const std::string startTag = std::exchange(securityStartTag_, "");
    const auto read = [&](const std::string &content) {
        data_->setSecurityQos(securityFactory_.parse(startTag + content + "</securityService>"));
    };
    try {
        read(XmlEscape::cdata(characterBuffer_.text()));
    } catch (const QuarvelException &) {
        // The security reader has logged why. An unreadable echo does not undo the login.
        read("");
    }
}

} // namespace org::quarvel::util::qos
