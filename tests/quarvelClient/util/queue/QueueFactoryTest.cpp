/*
 * Checks which queue plugin the factory makes and what it throws when it cannot make one. Both
 * tests build a queue property through the fixture and pass it to getPlugin along with a type that
 * may be empty. A type passed in wins over the one in the property, and an empty one falls back to
 * it.
 */
#include "quarvelClient/util/queue/QueueFactory.h"
#include "quarvelClient/util/qos/storage/ClientQueueProperty.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/ModelTest.h"

#include <memory>

namespace org::quarvel::test {
namespace {

using namespace util::queue;
using util::qos::storage::ClientQueueProperty;

class QueueFactoryTest : public ModelTest {
protected:
    ClientQueueProperty ofType(const std::string &type)
    {
        ClientQueueProperty property(global());
        property.setType(type);
        // Differs from the "1.0" that the made queues report, so making one does not depend on it.
        // It appears in the failure text when the property supplies the type: ODBC fails with 2.0
        // although 1.5 was passed.
        property.setVersion("2.0");
        return property;
    }
};

TEST_F(QueueFactoryTest, MakesThePluginOfTheTypeAskedForOrConfigured)
{
    const struct {
        const char *propertyType;
        const char *type;
        const char *made;
    } cases[] = {
        {"RAM", "", "RAM"},        {"CACHE", "RAM", "RAM"},  {"CACHE", "", "CACHE"},
        {"RAM", "CACHE", "CACHE"}, {"SQLite", "", "SQLite"}, {"RAM", "SQLite", "SQLite"},
    };
    QueueFactory &factory = QueueFactory::getFactory();
    EXPECT_EQ(&QueueFactory::getFactory(), &factory);
    for (const auto &c : cases) {
        // The caller owns what getPlugin returns by reference, and frees it by deleting it, as
        // here, or through releasePlugin.
        std::unique_ptr<I_Queue> queue(
            &factory.getPlugin(global(), ofType(c.propertyType), c.type, ""));
        EXPECT_EQ(queue->getType(), c.made) << c.propertyType << " " << c.type;
        EXPECT_EQ(queue->getVersion(), "1.0");
    }
    factory.releasePlugin(&factory.getPlugin(global(), ofType("RAM"), "", ""));
    factory.releasePlugin(nullptr);
}

TEST_F(QueueFactoryTest, AnUnknownTypeIsAPluginFailure)
{
    // Type names are case-sensitive: 'ram' fails although RAM can be made.
    const struct {
        const char *propertyType;
        const char *type;
        const char *named;
    } cases[] = {
        {"CACHE", "ram", "Plugin: 'ram' and version: '1.5' is not supported"},
        {"CACHE", "Cache", "Plugin: 'Cache' and version: '1.5' is not supported"},
        {"ODBC", "", "Plugin: 'ODBC' and version: '2.0' is not supported"},
    };
    for (const auto &c : cases) {
        const QuarvelException e = failureOf([&] {
            QueueFactory::getFactory().getPlugin(global(), ofType(c.propertyType), c.type, "1.5");
        });
        EXPECT_EQ(e.getErrorCodeStr(), "resource.configuration.pluginFailed");
        EXPECT_EQ(e.getEmbeddedMessage(), c.named);
        EXPECT_EQ(e.getLocation(), "QueueFactory::getPlugin");
        EXPECT_EQ(e.getNode(), "quarvelClient");
    }
}

} // namespace
} // namespace org::quarvel::test
