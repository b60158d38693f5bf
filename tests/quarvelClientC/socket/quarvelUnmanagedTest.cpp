// Who frees what, under the sanitizers. managedCallerTest.py is the view of a foreign caller.
#include "quarvelClientC/socket/quarvelUnmanaged.h"

#include "tests/quarvelClientC/support.h"

using namespace ctest;

namespace {

// Frees both texts of ex and returns a copy of the code. A null code would come back as "(null)",
// so the "" expected after a successful call means that the call stored an empty text.
std::string errorOf(UnmanagedException &ex)
{
    take(ex.message);
    return take(ex.errorCode);
}

char *update(const char *sessionId, MsgUnit *unit, UnmanagedException *ex)
{
    // Static arrays, not heap memory: the library may read them but not free them, and the
    // sanitizers would report it if it tried.
    static char errorCode[] = "user.update.error", returnQos[] = "<qos>managed</qos>";
    // The session id belongs to the callback, which frees it here through take; the unit is only
    // read.
    EXPECT_EQ(take(const_cast<char *>(sessionId)), "DefaultReplyTokenXy");
    if (unit->contentLength == 0)
        ex->errorCode = errorCode;
    return returnQos;
}

} // namespace

TEST(Unmanaged, HandsOverResultsAndKeepsItsOwnArguments)
{
    TestServer server;
    auto args = std::make_unique<Args>(Strings{}, server.port());
    QuarvelAccessUnparsed *xa = getQuarvelAccessUnparsedUnmanaged(args->argc(), args->argv());
    // Destroys the argument strings, so a pointer into them that xa had kept would show up as a
    // use after free in the calls below.
    args.reset();
    UnmanagedException ex;
    EXPECT_TRUE(quarvelUnmanagedInitialize(xa, update, &ex));
    EXPECT_EQ(errorOf(ex), "");
    take(quarvelUnmanagedConnect(xa, "<qos></qos>", nullptr, &ex));
    EXPECT_EQ(errorOf(ex), "");

    const Unit full{"<qos/>", "<key oid='a'/>", "a\0b"s}, empty{"<qos/>", "<key oid='b'/>", ""};
    Frame accepted = server.waitForReply(server.peer().invoke("update", {full, full}));
    EXPECT_EQ(decodeUnits(accepted.payload), std::vector(2, Unit{"<qos>managed</qos>", "", ""}));
    // The empty first unit makes update set an error code, and that turns the whole reply into an
    // exception.
    EXPECT_EQ(server.waitForReply(server.peer().invoke("update", {empty, full})).type, 'E');

    EXPECT_EQ(take(quarvelUnmanagedPublishArr(xa, CUnits({full, empty}).all(), &ex)).size(), 2u);
    EXPECT_EQ(errorOf(ex), "");
    int count = 0;
    MsgUnit *units = nullptr;
    quarvelUnmanagedGet(xa, full.key.c_str(), nullptr, &ex, &count, &units);
    EXPECT_EQ(errorOf(ex), "");
    ASSERT_EQ(count, 1);
    // Reads one byte more than the three of the content, to show that a NUL follows them.
    EXPECT_EQ(std::string(units->content, 4), "a\0b\0"s);
    freeMsgUnitData(units);
    quarvelFree(units);

    char **texts = nullptr;
    quarvelUnmanagedErase(xa, full.key.c_str(), nullptr, &ex, &count, &texts);
    EXPECT_EQ(errorOf(ex), "");
    EXPECT_THAT(take(texts[0]), HasSubstr("oid='a'"));
    quarvelFree(texts);

    quarvelUnmanagedPublishOneway(xa, CUnits({full}).first(), -1, &ex);
    EXPECT_EQ(errorOf(ex), "user.illegalargument");
    EXPECT_EQ(quarvelUnmanagedPing(nullptr, nullptr, &ex), nullptr);
    EXPECT_EQ(errorOf(ex), "user.illegalArgument");
    freeQuarvelAccessUnparsedUnmanaged(xa);
}
