/*
 * Covers how SessionName takes a name apart into node, subject and session id, and how it writes
 * the name back. Names come from a string, from properties with a user and an id as fallback, or
 * from the environment. A failed setAbsoluteName() must leave the previous name whole, while a
 * successful relative one replaces just the part after the node.
 */
#include "quarvelClient/util/SessionName.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/lexical_cast.h"
#include "tests/quarvelClient/support/Failure.h"
#include "tests/quarvelClient/support/Sandbox.h"

namespace org::quarvel::util {
namespace {

using Map = Property::MapType;

class SessionNameTest : public test::Sandbox {
protected:
    Global global_;
};

TEST_F(SessionNameTest, Forms)
{
    // An id of 0 means that none was given and is not written. The word session before the number
    // is accepted but not written back by default, and whatever follows the number is ignored. The
    // part after client is the subject even if it reads client or session, so client/session/3 is
    // subject session with id 3.
    const struct {
        const char *name, *node, *subject;
        long id;
        const char *written;
    } cases[] = {
        {"/node/n/client/joe/3", "n", "joe", 3, "/node/n/client/joe/3"},
        {"/node/n/client/joe/session/-2/ignored", "n", "joe", -2, "/node/n/client/joe/-2"},
        {"/node/n/client/joe", "n", "joe", 0, "/node/n/client/joe"},
        {"client/joe", "", "joe", 0, "client/joe"},
        {"joe", "", "joe", 0, "client/joe"},
        {"joe/session/3 ", "", "joe", 3, "client/joe/3"},
        {"/node/n/client/client", "n", "client", 0, "/node/n/client/client"},
        {"/node/n/client/client/3", "n", "client", 3, "/node/n/client/client/3"},
        {"client/client/3", "", "client", 3, "client/client/3"},
        {"client/session/3", "", "session", 3, "client/session/3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SessionName name(global_, c.name);
        EXPECT_EQ(name.getClusterNodeId(), c.node);
        EXPECT_EQ(name.getSubjectId(), c.subject);
        EXPECT_EQ(name.getPubSessionId(), c.id);
        EXPECT_EQ(name.getAbsoluteName(), c.written);
    }
}

TEST_F(SessionNameTest, ARefusedNameChangesNothing)
{
    const std::pair<std::string, const char *> cases[] = {
        {"", "the absolute name is empty"},
        {"/node/x/client", "the absolute name '/node/x/client' is not allowed"},
        {"/a/x/client/y",
         "the absolute name '/a/x/client/y' is not allowed. It should start with '/node'"},
        {"/node/x/a/y", "the absolute name '/node/x/a/y' is not allowed. '/client' is missing"},
        {"client", "there is no relative name information: 'client' is not allowed"},
        {"y/session", "there is no relative session number given: 'y/session' is not allowed"},
    };
    SessionName name(global_, "/node/n/client/joe/3");
    for (const auto &c : cases) {
        const QuarvelException e = test::failureOf([&] { name.setAbsoluteName(c.first); });
        EXPECT_EQ(e.getErrorCodeStr(), "user.illegalArgument");
        EXPECT_EQ(e.getNode(), "SessionName::setAbsoluteName");
        EXPECT_EQ(e.getEmbeddedMessage(), c.second);
    }
    // The syntax is accepted up to the number here, so the error comes from the conversion and is
    // a bad_lexical_cast, not a QuarvelException.
    for (const char *badId : {"/node/x/client/y/1a", "y/"})
        EXPECT_THROW(name.setAbsoluteName(badId), bad_lexical_cast) << badId;
    // Holds after all the refusals above, including those that failed as late as the session
    // number.
    EXPECT_EQ(name.getAbsoluteName(), "/node/n/client/joe/3");
}

TEST_F(SessionNameTest, DefaultsFromTheProperties)
{
    // The user argument beats user.name, and guest is the last resort. session.name beats them
    // both and also drops the node and the id 7, so ann with joe and n gives client/ann.
    const struct {
        Map settings;
        const char *user, *name;
    } cases[] = {
        {{}, "", "client/guest/7"},
        {{{"user.name", "ann"}}, "", "client/ann/7"},
        {{{"user.name", "ann"}, {"session.clusterNodeId", "n"}}, "joe", "/node/n/client/joe/7"},
        {{{"session.name", "ann"}, {"session.clusterNodeId", "n"}}, "joe", "client/ann"},
        {{{"quarvel/useSessionMarker", "true"}}, "joe", "client/joe/session/7"},
    };
    // The temporary Global lives until the end of the full expression, long enough for
    // getAbsoluteName().
    for (const auto &c : cases)
        EXPECT_EQ(SessionName(Global().initialize(c.settings), c.user, 7).getAbsoluteName(),
                  c.name);

    // The variable is seen although global_ was built before it was set.
    setenv("session.name", "env/2", 1);
    EXPECT_EQ(SessionName(global_).getRelativeName(), "client/env/2");
}

TEST_F(SessionNameTest, ARelativeNameKeepsTheNodeAndXmlEscapesIt)
{
    SessionName name(global_, "/node/n/client/joe/3");
    // Node n is kept, but the old id 3 goes with the old subject.
    name.setAbsoluteName("o'neil&co");
    EXPECT_EQ(name.toXml("_"), "\n _<session name='/node/n/client/o&apos;neil&amp;co'/>\n");
}

} // namespace
} // namespace org::quarvel::util
