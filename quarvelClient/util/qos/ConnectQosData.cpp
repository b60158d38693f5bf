/*
 * Gathers the settings of a connection, namely security, session, flags, queues, addresses, server
 * references and client properties, and writes them as one qos element. The constructor fills them
 * from the Global and leaves one client queue with its address in place, on which the address
 * methods rely. Queues and server references are kept with the current entry in front, and toXml()
 * writes them in reverse. toLogXml() masks the finished text, so secrets written by the nested
 * parts are covered as well.
 */
#include "quarvelClient/util/qos/ConnectQosData.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/parser/XmlSecrets.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::util::qos {

ConnectQosData::OwnSession &ConnectQosData::OwnSession::operator=(const OwnSession &other)
{
    if (this != &other) {
        // Assigning to a copy of our own keeps our Global, and leaves other holders of ours alone.
        const OwnSession fresh(*this);
        *fresh.data = *other.data;
        // Only this holder moves to the new object; whoever got the former one from
        // getSessionQosRef() keeps it unchanged.
        data = fresh.data;
    }
    return *this;
}

ConnectQosData::ConnectQosData(Global &global, const std::string &user, const std::string &password,
                               long publicSessionId)
    : securityQos_(global, user, password),
      session_(new SessionQosData(global, user, publicSessionId)),
      instanceId_(global.getInstanceId()), cbQueue_(global, Constants::RELATING_CALLBACK)
{
    // The session was built from the same empty name in the initializer list, so its subject id
    // can stand in for the user here.
    if (user.empty())
        securityQos_.setUserId(getSessionQos().getSubjectId());
    // Must come before getAddress(), which takes the front of the deque; that is undefined while
    // the deque is empty.
    clientQueues_.emplace_back(global);
    getAddress(); // adds the configured one
}

void ConnectQosData::setSessionQos(const SessionQosData &session)
{
    // The new object goes to the overload that shares, so later changes to the caller's session do
    // not show here.
    setSessionQos(ReferenceHolder<SessionQosData>(new SessionQosData(session)));
}

std::string ConnectQosData::getBoolAsString(bool flag)
{
    return Global::getBoolAsString(flag);
}

void ConnectQosData::addClientQueueProperty(const storage::ClientQueueProperty &queue)
{
    // Adding A and then B leaves B, A, with B in use. toXml() writes A, B, and a reader that puts
    // each in front gets B, A again.
    clientQueues_.push_front(queue);
}

address::AddressBaseRef ConnectQosData::getAddress() const
{
    return getClientQueueProperty().getCurrentAddress();
}

void ConnectQosData::setAddress(const address::AddressBaseRef &address)
{
    getClientQueueProperty().setAddress(address);
}

void ConnectQosData::addCbAddress(const address::AddressBaseRef &address)
{
    cbQueue_.setCallbackAddress(address);
}

void ConnectQosData::addServerRef(const ServerRef &serverRef)
{
    serverReferences_.push_front(serverRef);
}

ServerRef ConnectQosData::getServerRef()
{
    // Asking can change the object: the default reference is stored, and toXml() writes it from
    // then on.
    if (serverReferences_.empty())
        addServerRef(ServerRef(Global::getDefaultProtocol()));
    return serverReferences_.front();
}

void ConnectQosData::addClientProperty(const ClientProperty &property)
{
    // emplace() does nothing when the map already has the name.
    clientProperties_.emplace(property.getName(), property);
}

std::string ConnectQosData::dumpClientProperties(const std::string &extraOffset,
                                                 bool clearText) const
{
    return dumpPropertyMap(clientProperties_, extraOffset, clearText);
}

std::string ConnectQosData::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    // Nested toXml() calls get indent, because they put the line offset in front themselves, as
    // ClientProperty::toXml() does; inner already has it, for the elements written here.
    const std::string indent = extraOffset + Constants::INDENT;
    const std::string inner = Constants::OFFSET + indent;

    std::string out = offset + "<qos>" + securityQos_.toXml(indent);
    out += inner + xml::boolElement("ptp", ptp_);
    if (clusterNode_)
        out += inner + "<clusterNode>true</clusterNode>";
    if (refreshSession_)
        out += inner + "<refreshSession>true</refreshSession>";
    // Apart from ptp, the flags are written only when they differ from their initial value, which
    // for this one is true.
    if (!duplicateUpdates_)
        out += inner + "<duplicateUpdates>false</duplicateUpdates>";
    if (reconnected_)
        out += inner + "<reconnected/>";
    if (!instanceId_.empty())
        out += inner + xml::element("instanceId", instanceId_);
    if (persistent_)
        out += inner + "<persistent/>";
    out += getSessionQos().toXml(indent);
    // Lists go current entry last, since the reader puts each entry in front of those before it.
    for (auto queue = clientQueues_.rbegin(); queue != clientQueues_.rend(); ++queue)
        out += queue->toXml(indent);
    out += cbQueue_.toXml(indent);
    for (auto serverRef = serverReferences_.rbegin(); serverRef != serverReferences_.rend();
         ++serverRef)
        out += serverRef->toXml(indent);
    return out + dumpClientProperties(indent) + offset + "</qos>";
}

std::string ConnectQosData::toLogXml(const std::string &extraOffset) const
{
    return xml::maskSecrets(toXml(extraOffset));
}

} // namespace org::quarvel::util::qos
