// The listener of its own. Reading a handle's connection is tested through the handle.
#include "quarvelClientC/socket/socketInternal.h"

#include "tests/quarvelClientC/support.h"

#include <future>

using namespace ctest;

namespace {

struct Listener {
    explicit Listener(int port)
        : args({"-dispatch/callback/plugin/socket/hostname", "127.0.0.1",
                "-dispatch/callback/plugin/socket/port", std::to_string(port)}),
          cb(getCallbackServerUnparsed(args.argc(), args.argv(), nullptr, nullptr))
    {
        log.attach(cb);
        result = std::async(std::launch::async, cb->runCallbackThread, cb);
    }
    ~Listener()
    {
        cb->shutdown(cb);
        result.wait();
        freeCallbackServerUnparsed(cb);
    }

    bool listens()
    {
        return eventually([&] { return cb->isListening(cb); });
    }

    Args args;
    LogLines log;
    CallbackServerUnparsed *cb;
    std::shared_future<int> result;
};

} // namespace

TEST(OwnListener, AcknowledgesUpdatesWithoutAnUpdateFunction)
{
    const sockaddr_in address = loopback(unusedPort());
    Listener listener(ntohs(address.sin_port));
    ASSERT_TRUE(listener.listens());
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    Peer server(socket);

    server.invoke("updateOneway", {{"<qos/>", "<key/>", "a"}});
    std::string id = server.invoke("update", {{"<qos/>", "<key/>", "b"}});
    Frame reply = server.receive().value();
    EXPECT_EQ(reply.requestId, id);
    EXPECT_THAT(decodeUnits(reply.payload),
                ElementsAre(Unit{"<qos><state id='OK'/></qos>", "", ""}));

    server.close();
    EXPECT_EQ(listener.result.get(), 0);
    EXPECT_THAT(listener.log.text(), HasSubstr("Lost callback socket connection to quarvel (EOF)"));
}

TEST(OwnListener, ShutdownEndsTheWaitForTheServer)
{
    Listener listener(0);
    ASSERT_TRUE(listener.listens());
    listener.cb->shutdown(listener.cb);
    EXPECT_EQ(listener.result.get(), 1);
    EXPECT_FALSE(listener.cb->isListening(listener.cb));
}

TEST(OwnListener, FailsOnAPortInUse)
{
    TestServer occupant;
    Listener listener(occupant.port());
    EXPECT_EQ(listener.result.get(), 1);
    EXPECT_TRUE(listener.cb->callbackThreadEnded);
    EXPECT_THAT(listener.log.text(), HasSubstr("Failed binding port for callback server"));
}
