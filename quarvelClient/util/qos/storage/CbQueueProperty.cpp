/*
 * Configures the callback queue: the relation is narrowed to subject or callback, the base class
 * reads the keys under the callback prefix, and a default address is added. The address list lives
 * in the base class, and its first element is the current one. Setter, getter and summary all work
 * on that position.
 */
#include "quarvelClient/util/qos/storage/CbQueueProperty.h"

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/StringTrim.h"
#include "quarvelClient/util/qos/OptionHelp.h"
#include "quarvelClient/util/qos/address/CallbackAddress.h"

namespace org::quarvel::util::qos::storage {

CbQueueProperty::CbQueueProperty(Global &global, const std::string &relating,
                                 const std::string &nodeId)
    : QueuePropertyBase(global, nodeId, "CbQueueProperty")
{
    // Set before initialize(), whose trace output already contains the relation.
    setRelating(relating);
    initialize("callback");
    // Called for its side effect: it puts the default address into the still empty list.
    getCurrentCallbackAddress();
}

// Hides the base method, which is not virtual. A call through a QueuePropertyBase does not get
// this narrowing.
void CbQueueProperty::setRelating(const std::string &relating)
{
    std::string scope = relating;
    // Lowers scope in place, so the comparisons below and the value passed on use the lower-case
    // form: "SUBJECT" is stored as "subject". An empty value becomes "callback" without a warning.
    if (toLowerCase(scope) != Constants::RELATING_SUBJECT) {
        if (!scope.empty() && scope != Constants::RELATING_CALLBACK)
            log_->warn(ME, "The queue relating attribute is invalid '" + relating +
                               "', setting to session scope");
        scope = Constants::RELATING_CALLBACK;
    }
    QueuePropertyBase::setRelating(scope);
}

void CbQueueProperty::setCallbackAddress(const address::AddressBaseRef &address)
{
    // With [A, B] in the list, setting C gives [C, B].
    if (addresses_.empty())
        addresses_.push_back(address);
    else
        addresses_.front() = address;
}

address::AddressBaseRef CbQueueProperty::getCurrentCallbackAddress() const
{
    // Also needed after construction, since a copy of a QueuePropertyBase or
    // setCallbackAddresses() can leave the list empty.
    if (addresses_.empty())
        addresses_.emplace_back(new address::CallbackAddress(getGlobal()));
    return addresses_.front();
}

std::string CbQueueProperty::getSettings() const
{
    const std::string text = QueuePropertyBase::getSettings();
    // The check keeps a mere summary from adding a default address.
    return addresses_.empty() ? text : text + " " + getCurrentCallbackAddress()->getSettings();
}

std::string CbQueueProperty::usage()
{
    const std::string prefix = "queue/callback/";
    return "Control the callback queue properties (on server side):\n" +
           optionHelp(prefix + "maxEntries", DEFAULT_maxEntriesDefault,
                      {"The maximum allowed number of messages in this queue."}) +
           optionHelp(prefix + "maxEntriesCache", DEFAULT_maxEntriesCacheDefault,
                      {"The maximum allowed number of messages in the cache of this queue."}) +
           optionHelp(prefix + "maxBytes", DEFAULT_bytesDefault,
                      {"The maximum size in bytes of this queue."}) +
           optionHelp(prefix + "maxBytesCache", DEFAULT_bytesCacheDefault,
                      {"The maximum size in bytes in the cache of this queue."}) +
           optionHelp(prefix + "type", Constants::CACHE,
                      {"The callback queue plugin type on server side"});
}

std::string &CbQueueProperty::toLowerCase(std::string &text)
{
    return StringTrim::toLowerCase(text);
}

} // namespace org::quarvel::util::qos::storage
