#include "quarvelClient/util/qos/MsgQosFactory.h"

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/MethodName.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/thread/Lock.h"

#include <utility>

namespace org::quarvel::util::qos {

namespace {
constexpr const char *ME = "MsgQosFactory";
}

MsgQosFactory::MsgQosFactory(Global &global)
    : XmlHandlerBase(global), data_(global), queueFactory_(global)
{
}

MsgQosData MsgQosFactory::readObject(const std::string &xmlQos)
{
    thread::Lock lock(parseMutex_);
    data_ = MsgQosData(global_);
    destination_.reset();
    routeInfo_.reset();
    clientProperty_.discard();
    inQos_ = inRoute_ = inTopic_ = inTopicQueue_ = false;
    init(xmlQos.empty() ? "<qos/>" : xmlQos);
    return data_;
}

void MsgQosFactory::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    clearCharacters();
    if (getSubReader())
        forwardStart(name, attrs);
    else if (name == "qos")
        inQos_ = true;
    else if (inQos_)
        startQosChild(name, attrs);
}

void MsgQosFactory::startQosChild(const std::string &name, const parser::AttributeMap &attrs)
{
    std::string text;
    std::int64_t nanos = 0;
    if (name == "persistence") {
        queueFactory_.reset();
        delegateElement(queueFactory_, name, attrs);
        takeStoreProperty();
    } else if (name == "state") {
        if (getStringAttr(attrs, "id", text))
            data_.setState(text);
        if (getStringAttr(attrs, "info", text))
            data_.setStateInfo(text);
    } else if (name == "destination") {
        startDestination(attrs);
    } else if (name == "expiration") {
        startExpiration(attrs);
    } else if (name == "rcvTimestamp" || name == "timestamp") {
        if (getTimestampAttr(attrs, "nanos", nanos))
            data_.setRcvTimestamp(nanos);
    } else if (name == "topic") {
        startTopic(attrs);
    } else if (name == "queue") {
        startQueue(name, attrs);
    } else if (name == "route") {
        inRoute_ = true;
    } else if (name == "node") {
        startNode(attrs);
    } else if (name == MethodName::SUBSCRIBE) {
        if (getStringAttr(attrs, "id", text))
            data_.setSubscriptionId(text);
    } else if (name == "readonly") {
        log_.error(ME, "<qos><readonly/></qos> is deprecated, please use readonly as topic "
                       "attribute <qos><topic readonly='true'></qos>");
    } else if (name == "clientProperty") {
        clientProperty_.start(attrs);
    }
}

void MsgQosFactory::startDestination(const parser::AttributeMap &attrs)
{
    destination_.emplace(global_, "");
    std::string text;
    if (getStringAttr(attrs, "queryType", text))
        destination_->setQueryType(text);
    if (getStringAttr(attrs, "forceQueuing", text))
        destination_->forceQueuing(getBoolValue(text));
}

void MsgQosFactory::startExpiration(const parser::AttributeMap &attrs)
{
    long lifeTime = data_.getMaxLifeTime();
    if (!getLongAttr(attrs, "lifeTime", lifeTime))
        log_.warn(ME, "QoS <expiration> misses lifeTime attribute, setting default of " +
                          std::to_string(lifeTime));
    data_.setLifeTime(lifeTime);

    if (bool forceDestroy = false; getBoolAttr(attrs, "forceDestroy", forceDestroy))
        data_.setForceDestroy(forceDestroy);

    long remainingLife = data_.getRemainingLifeStatic();
    getLongAttr(attrs, "remainingLife", remainingLife);
    // A stored volatile message must still be one when it is sent on.
    data_.setVolatile(data_.isVolatile());
    data_.setRemainingLifeStatic(remainingLife);
}

void MsgQosFactory::startTopic(const parser::AttributeMap &attrs)
{
    TopicProperty topic(global_);
    if (bool readonly = false; getBoolAttr(attrs, "readonly", readonly))
        topic.setReadonly(readonly);
    if (long destroyDelay = 0; getLongAttr(attrs, "destroyDelay", destroyDelay))
        topic.setDestroyDelay(destroyDelay);
    data_.setTopicProperty(topic);
    inTopic_ = true;
}

/// Inside topic a queue holds its store or history settings, elsewhere the message's place in a
/// queue.
void MsgQosFactory::startQueue(const std::string &name, const parser::AttributeMap &attrs)
{
    if (inTopic_) {
        queueFactory_.reset();
        delegateElement(queueFactory_, name, attrs);
        inTopicQueue_ = true;
        return;
    }
    if (long index = 0; getLongAttr(attrs, "index", index))
        data_.setQueueIndex(index);
    if (long size = 0; getLongAttr(attrs, "size", size))
        data_.setQueueSize(size);
}

cluster::NodeId MsgQosFactory::nodeIdOf(const std::string &id) const
{
    try {
        return cluster::NodeId(global_, id);
    } catch (const QuarvelException &e) {
        // The id came from outside: a bad one is the sender's fault.
        throw QuarvelException(USER_ILLEGAL_ARGUMENT, ME, e.getEmbeddedMessage());
    }
}

void MsgQosFactory::startNode(const parser::AttributeMap &attrs)
{
    routeInfo_.reset();
    if (!inRoute_) {
        log_.error(ME, "Ignoring <node>, it is not inside <route>");
        return;
    }
    std::string id;
    if (!getStringAttr(attrs, "id", id)) {
        if (!attrs.empty())
            log_.error(ME, "QoS <route><node> misses id attribute, ignoring node");
        return;
    }

    int stratum = 0;
    if (!getIntAttr(attrs, "stratum", stratum))
        log_.warn(ME, "QoS <route><node> misses stratum attribute, setting to 0: ");
    std::int64_t timestamp = 0;
    if (!getTimestampAttr(attrs, "timestamp", timestamp))
        log_.warn(ME, "QoS <route><node> misses receive timestamp attribute, setting to 0");
    if (log_.trace())
        log_.trace(ME, "Found node tag");

    routeInfo_.emplace(nodeIdOf(id), stratum, timestamp);
    if (bool dirtyRead = false; getBoolAttr(attrs, "dirtyRead", dirtyRead))
        routeInfo_->setDirtyRead(dirtyRead);
}

void MsgQosFactory::endElement(const std::string &name)
{
    if (getSubReader()) {
        const bool delegatedEnded = forwardEnd(name);
        if (delegatedEnded && std::exchange(inTopicQueue_, false))
            endTopicQueue();
        else if (!delegatedEnded && name == "queue")
            endNestedQueue();
    } else if (name == "qos") {
        inQos_ = false;
    } else {
        endQosChild(name);
    }
    clearCharacters();
}

void MsgQosFactory::endQosChild(const std::string &name)
{
    if (name == "destination") {
        endDestination();
    } else if (name == "sender") {
        data_.getSender()->setAbsoluteName(characterBuffer_.text());
    } else if (name == "priority") {
        data_.setPriority(str2Priority(characterBuffer_.text()));
    } else if (name == "forceUpdate") {
        data_.setForceUpdate(getFlagText());
    } else if (name == "forceDestroy") {
        data_.setForceDestroy(getFlagText());
    } else if (name == "subscribable") {
        data_.setSubscribable(getFlagText());
    } else if (name == "topic") {
        inTopic_ = false;
    } else if (name == "persistent") {
        data_.setPersistent(getFlagText());
    } else if (name == "readonly") {
        data_.setReadonly(getFlagText());
    } else if (name == "redeliver") {
        data_.setRedeliver(getLeadingInt(characterBuffer_.text()));
    } else if (name == "route") {
        inRoute_ = false;
    } else if (name == "node" && routeInfo_) {
        data_.addRouteInfo(*routeInfo_);
        routeInfo_.reset();
    } else if (name == "clientProperty") {
        if (const auto property = clientProperty_.finish(characterBuffer_.text()))
            data_.addClientProperty(*property);
    }
}

void MsgQosFactory::endDestination()
{
    if (!destination_)
        return;
    if (const std::string name = characterBuffer_.text(); !name.empty())
        destination_->getDestination()->setAbsoluteName(name);
    data_.addDestination(*destination_);
    destination_.reset();
}

void MsgQosFactory::endNestedQueue()
{
    const storage::QueuePropertyBase queue = queueFactory_.getQueueProperty();
    if (queue.getRelating() == Constants::RELATING_HISTORY) {
        data_.topicProperty().setHistoryQueueProperty(queue);
        return;
    }
    log_.error(ME,
               "Ignoring unknown <queue relating='" + queue.getRelating() + "'/> configuration");
    // It is no queue of the topic, but its limits count as those of the enclosing store.
    takeStoreProperty();
}

void MsgQosFactory::endTopicQueue()
{
    const storage::QueuePropertyBase queue = queueFactory_.getQueueProperty();
    // In place: a copy of the topic would copy all addresses of its other queue at each queue.
    TopicProperty &topic = data_.topicProperty();
    if (queue.getRelating() == Constants::RELATING_HISTORY)
        topic.setHistoryQueueProperty(queue);
    else if (queue.getRelating() == Constants::RELATING_MSGUNITSTORE)
        topic.setMsgUnitStoreProperty(queue);
    else
        log_.error(ME, "Ignoring unknown <topic><queue relating='" + queue.getRelating() +
                           "'/> configuration");
}

void MsgQosFactory::takeStoreProperty()
{
    storage::MsgUnitStoreProperty store = queueFactory_.getQueueProperty();
    store.setRelating(Constants::RELATING_MSGUNITSTORE);
    data_.topicProperty().setMsgUnitStoreProperty(store);
}

} // namespace org::quarvel::util::qos
