/*
 * Keeps two maps of addresses and one of backup nodes, with the raw address or the node id as key,
 * and writes them as one info element. As the maps are sorted, the first entry has the lowest key,
 * which getAddress(), getCbAddress() and the order in toXml() rely on.
 */
#include "quarvelClient/util/cluster/NodeInfo.h"

#include "quarvelClient/util/parser/XmlText.h"
#include "quarvelClient/util/qos/address/Address.h"
#include "quarvelClient/util/qos/address/CallbackAddress.h"

namespace org::quarvel::util::cluster {

using namespace qos::address;

void NodeInfo::addAddress(const AddressBaseRef &address)
{
    addressMap_.emplace(address->getRawAddress(), address);
}

void NodeInfo::addCbAddress(const AddressBaseRef &address)
{
    cbAddressMap_.emplace(address->getRawAddress(), address);
}

AddressBaseRef NodeInfo::getAddress() const
{
    // The address made for an empty map is a new object at each call, so changes to it do not
    // reach this node.
    return addressMap_.empty() ? AddressBaseRef(new Address(*global_))
                               : addressMap_.begin()->second;
}

AddressBaseRef NodeInfo::getCbAddress()
{
    if (cbAddressMap_.empty())
        addCbAddress(AddressBaseRef(new CallbackAddress(*global_)));
    return cbAddressMap_.begin()->second;
}

bool NodeInfo::contains(const AddressBaseRef &address) const
{
    return addressMap_.count(address->getRawAddress()) != 0;
}

std::string NodeInfo::toXml(const std::string &extraOffset) const
{
    const std::string offset = "\n   " + extraOffset;
    std::string out = offset + "<info>";
    // Both kinds of addresses go into the same element, server addresses first.
    for (const AddressMap *addresses : {&addressMap_, &cbAddressMap_}) {
        for (const auto &entry : *addresses)
            out += entry.second->toXml(extraOffset + "   ");
    }
    if (!backupnodeMap_.empty()) {
        out += offset + "   <backupnode>";
        for (const auto &entry : backupnodeMap_)
            out += offset + "      <clusternode" + xml::attribute("id", entry.first) + "/>";
        out += offset + "   </backupnode>";
    }
    return out + offset + "</info>";
}

} // namespace org::quarvel::util::cluster
