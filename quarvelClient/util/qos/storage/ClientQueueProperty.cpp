/*
 * Configures the client's own queue from the keys under the connection prefix and keeps the server
 * addresses that go with it. The current address is the first in the base class's list, and a
 * newly set one is put in front of the others. Construction adds no address; the first request for
 * the current one does so if the list is still empty.
 */
#include "quarvelClient/util/qos/storage/ClientQueueProperty.h"

#include "quarvelClient/util/qos/OptionHelp.h"
#include "quarvelClient/util/qos/address/Address.h"

namespace org::quarvel::util::qos::storage {

ClientQueueProperty::ClientQueueProperty(Global &global, const std::string &nodeId)
    : QueuePropertyBase(global, nodeId, "ClientQueueProperty")
{
    // The relation goes first because initialize() may trace the whole object as XML.
    setRelating(Constants::RELATING_CLIENT);
    initialize("connection");
}

void ClientQueueProperty::setAddress(const address::AddressBaseRef &address)
{
    // Nothing is replaced here, unlike in CbQueueProperty: with [A, B], setting C gives [C, A, B].
    addresses_.insert(addresses_.begin(), address);
}

address::AddressBaseRef ClientQueueProperty::getCurrentAddress() const
{
    // Fills the list from a const method, which works because addresses_ is mutable. Later calls
    // return the same object.
    if (addresses_.empty())
        addresses_.emplace_back(new address::Address(getGlobal()));
    return addresses_.front();
}

std::string ClientQueueProperty::getSettings() const
{
    const std::string text = QueuePropertyBase::getSettings();
    // Tests the list first, as getCurrentAddress() would otherwise create an address just for the
    // log.
    return addresses_.empty() ? text : text + " " + getCurrentAddress()->getSettings();
}

std::string ClientQueueProperty::usage()
{
    const std::string prefix = "queue/connection/";
    return "Control client side failsafe queue properties (message recorder):\n" +
           optionHelp(prefix + "maxEntries", DEFAULT_maxEntriesDefault,
                      {"The maximum allowed number of messages in this queue.",
                       "0 switches recording of invocations off, -1 sets it to unlimited."}) +
           optionHelp(prefix + "type", Constants::CACHE,
                      {"The client side queue plugin type, choose 'RAM' for a pure memory based "
                       "queue.",
                       "Choose 'SQLite' for a pure persistent client side queue."},
                      ".") +
           optionHelp(prefix + "version", DEFAULT_version, {"The queue plugin type."}, ".") +
           optionHelp(prefix + "maxBytes", DEFAULT_bytesDefault,
                      {"The maximum size in bytes of this queue."}, ".") +
           "SQLite specific setting:\n" +
           optionHelp(prefix + "url", "quarvelClientCpp.db",
                      {"The location and file name of the database."}, ".");
}

} // namespace org::quarvel::util::qos::storage
