/*
 * Turns the parse events of a queue element into a QueuePropertyBase. Queue attributes are applied
 * at the start tag, while nested addresses go to a shared address reader and are appended as they
 * end. The list stays in reading order during the parse and is reversed in the copy that is handed
 * out. The parse state lives in members: readObject() locks and resets by itself, whereas a reader
 * that feeds events calls the other methods, which take no lock.
 */
#include "quarvelClient/util/qos/storage/QueuePropertyFactory.h"

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/qos/address/Address.h"
#include "quarvelClient/util/qos/address/CallbackAddress.h"
#include "quarvelClient/util/thread/Lock.h"

#include <algorithm>

namespace org::quarvel::util::qos::storage {

using address::AddressBaseRef;

namespace {
constexpr const char *ME = "QueuePropertyFactory";
}

QueuePropertyFactory::QueuePropertyFactory(Global &global)
    : XmlHandlerBase(global), property_(global), addressFactory_(global)
{
}

QueuePropertyBase QueuePropertyFactory::readObject(const std::string &xmlQueue)
{
    // Held until the result has been copied, as another thread's reset() would replace property_.
    thread::Lock lock(parseMutex_);
    reset();
    init(xmlQueue);
    return getQueueProperty();
}

QueuePropertyBase QueuePropertyFactory::getQueueProperty() const
{
    // Reverses a copy, so repeated calls give the same order and further addresses can still be
    // appended to property_.
    QueuePropertyBase property = property_;
    std::reverse(property.addresses_.begin(), property.addresses_.end());
    return property;
}

void QueuePropertyFactory::reset()
{
    resetParseState();
    // Drops the attributes and addresses of the previous parse.
    property_ = QueuePropertyBase(global_);
    hasQueue_ = false;
}

void QueuePropertyFactory::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    // While an address is being read, its inner elements belong to it, so this test must precede
    // the name tests. The address names come next and are not taken for a queue even as the first
    // element. Once a queue has started, other unknown names are ignored.
    if (getSubReader())
        forwardStart(name, attrs);
    else if (name == "address")
        startAddress(AddressBaseRef(new address::Address(global_)), name, attrs);
    else if (name == "callback")
        startAddress(AddressBaseRef(new address::CallbackAddress(global_)), name, attrs);
    else if (!hasQueue_ || name == "queue" || name == "persistence")
        startQueue(attrs);
}

void QueuePropertyFactory::endElement(const std::string &name)
{
    // The address is added when forwardEnd() reports true, not at its start, so that its content
    // has been read by then.
    if (getSubReader() && forwardEnd(name))
        property_.addresses_.push_back(addressFactory_.getAddress());
}

void QueuePropertyFactory::startAddress(const AddressBaseRef &target, const std::string &name,
                                        const parser::AttributeMap &attrs)
{
    // The target is a new object for each element. Reusing one would make several entries of the
    // list refer to the same address.
    addressFactory_.reset(target);
    delegateElement(addressFactory_, name, attrs);
}

void QueuePropertyFactory::startQueue(const parser::AttributeMap &attrs)
{
    // A further queue element starts from built-in values, without the addresses read so far.
    property_ = QueuePropertyBase(global_);
    hasQueue_ = true;

    std::string relating;
    if (getStringAttr(attrs, "relating", relating)) {
        // Runs before the attributes are applied, so that they override the configuration and
        // expires meets the configured limits. Without a relating attribute the built-in values
        // and limits stay.
        property_.initialize(relating == Constants::RELATING_CALLBACK ? "callback" : "");
        property_.setRelating(relating);
        if (log_.trace())
            log_.trace(ME, "the queue is relating to " + relating);
    } else if (log_.trace()) {
        log_.trace(ME, "Missing 'relating' attribute in connect QoS <queue>");
    }

    // The order of the attributes rarely matters, as the setters work on separate fields;
    // "maxBytes" and "maxEntriesBytes" share one, and the later of them wins.
    for (const auto &[name, value] : attrs)
        readAttribute(name, value);
}

void QueuePropertyFactory::readAttribute(const std::string &name, const std::string &value)
{
    // Pairs attribute names with setters of the same signature, so a further numeric attribute
    // needs just one more row.
    static constexpr struct {
        const char *name;
        void (QueuePropertyBase::*set)(long);
    } numbers[] = {
        {"maxEntries", &QueuePropertyBase::setMaxEntries},
        {"maxEntriesCache", &QueuePropertyBase::setMaxEntriesCache},
        {"maxBytes", &QueuePropertyBase::setMaxBytes},
        {"maxEntriesBytes", &QueuePropertyBase::setMaxBytes},
        {"maxBytesCache", &QueuePropertyBase::setMaxBytesCache},
        {"storeSwapLevel", &QueuePropertyBase::setStoreSwapLevel},
        {"storeSwapBytes", &QueuePropertyBase::setStoreSwapBytes},
        {"reloadSwapLevel", &QueuePropertyBase::setReloadSwapLevel},
        {"reloadSwapBytes", &QueuePropertyBase::setReloadSwapBytes},
    };
    for (const auto &number : numbers) {
        if (name == number.name)
            return (property_.*number.set)(getLongValue(value));
    }

    // The last branch lets three names pass without a warning: startQueue() has already used
    // "relating", while "size" and "index" have no effect.
    if (name == "type")
        property_.setType(value);
    else if (name == "version")
        property_.setVersion(value);
    else if (name == "expires")
        property_.setExpires(getTimestampValue(value));
    else if (name == "onOverflow")
        property_.setOnOverflow(value);
    else if (name == "onFailure")
        property_.setOnFailure(value);
    else if (name != "relating" && name != "size" && name != "index")
        log_.warn(ME, "Ignoring unknown attribute '" + name + "' in connect QoS <queue>");
}

} // namespace org::quarvel::util::qos::storage
