/*
 * Checks the XML of a NodeInfo as addresses and backup nodes are added, which comes out sorted and
 * free of equal addresses.
 */
#include "quarvelClient/util/cluster/NodeInfo.h"

#include "quarvelClient/util/qos/address/Address.h"
#include "tests/quarvelClient/support/ModelTest.h"

namespace org::quarvel::test {
namespace {

using namespace util::cluster;
using namespace util::qos::address;

using NodeInfoTest = ModelTest;

TEST_F(NodeInfoTest, WritesAddressesAndBackupNodesInOrder)
{
    NodeInfo info(global(), NodeId(global(), "heron"));
    // On an empty info getAddress() still returns an address, but one that is neither contained in
    // the info nor written.
    EXPECT_FALSE(info.contains(info.getAddress()));
    EXPECT_EQ(info.toXml(), "\n   <info>\n   </info>");

    const AddressBaseRef a(new Address(global())), b(new Address(global()));
    a->setHostname("a");
    b->setHostname("b");
    info.addAddress(b);
    info.addAddress(a);
    info.addAddress(new Address(*a));
    EXPECT_EQ(info.getAddress().getElement(), a.getElement());
    EXPECT_TRUE(info.contains(b));

    // Nothing here adds the callback address, yet the XML below has it after the two others.
    const AddressBaseRef callback = info.getCbAddress();
    info.addBackupnode(NodeId(global(), "y"));
    // Added last but written ahead of y, with its ampersand escaped.
    info.addBackupnode(NodeId(global(), "x&"));
    EXPECT_EQ(info.toXml(), "\n   <info>" + a->toXml("   ") + b->toXml("   ") +
                                callback->toXml("   ") +
                                "\n      <backupnode>"
                                "\n         <clusternode id='x&amp;'/>"
                                "\n         <clusternode id='y'/>"
                                "\n      </backupnode>"
                                "\n   </info>");
}

} // namespace
} // namespace org::quarvel::test
