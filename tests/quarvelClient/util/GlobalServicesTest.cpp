#include "quarvelClient/client/protocol/CbServerPluginManager.h"
#include "quarvelClient/util/dispatch/DispatchManager.h"
#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"
#include "tests/quarvelClient/support/ModelTest.h"
#include "tests/quarvelClient/support/Threads.h"

namespace org::quarvel::test {
namespace {

using GlobalServicesTest = ModelTest;

TEST_F(GlobalServicesTest, EachInstanceCreatesItsServicesOnce)
{
    EXPECT_TRUE(global().getSessionName().isNull());
    std::pair<void *, void *> services[2];
    inParallel(2, [&](int i) {
        services[i] = {&global().getDispatchManager(), &global().getCbServerPluginManager()};
        global().setSessionName(new util::SessionName(global(), "joe/2"));
        EXPECT_EQ(global().getSessionName()->getRelativeName(), "client/joe/2");
    });
    EXPECT_EQ(services[0], services[1]);

    EXPECT_NE(&Global::getInstance().getDispatchManager(), services[0].first);
    EXPECT_NE(&Global::getInstance().getCbServerPluginManager(), services[0].second);
}

TEST_F(GlobalServicesTest, TheUsageHoldsItsSectionsInOrder)
{
    char buffer[QUARVEL_MAX_USAGE_LEN];
    const std::string explanation = "\n" + std::string(23, ' ');
    const std::string pieces[] = {
        Global::getReleaseId() + " compiled at " + Global::getBuildTimestamp(),
        "\n   -protocol SOCKET | IOR",
        std::string("\nThe SOCKET plugin configuration:") + quarvelAccessUnparsedUsage(buffer),
        "\n   -logLevel           ERROR | WARN | INFO | TRACE | DUMP [WARN]",
        "\n   -quarvel/encoding [iso-8859-1]",
        "\nControl my login session settings:\n   -session.name []" + explanation + "The name",
        "\n   -session.timeout [86400000], defaults to one day." + explanation + "How long",
        "\nControl failsafe connection to quarvel server:\n",
        "\n   -dispatch/connection/retries [-1]" + explanation + "How often",
        "\nControl client side failsafe queue properties (message recorder):\n",
        "\nSQLite specific setting:\n   -queue/connection/url [quarvelClientCpp.db].\n",
        "\nControl quarvel server side callback (if we install a local callback server):\n",
        "\n   -dispatch/callback/dispatcherActive [true]\n",
        "\n   -dispatch/callback/delay [60000]\n",
        "\nControl the callback queue properties (on server side):\n",
        Global::getInstance().getLog("org.quarvel").usage(),
    };
    const std::string usage = Global::usage();
    std::size_t at = 0;
    for (const std::string &piece : pieces) {
        at = usage.find(piece, at);
        ASSERT_NE(at, std::string::npos) << piece << " is missing or misplaced in " << usage;
        at += piece.size() - 1;
    }
}

} // namespace
} // namespace org::quarvel::test
