/*
 * Pins down how an argument vector is read as pairs of key and value, how a lookup falls back to
 * the environment and then to the default, how texts convert to numbers and truth values, and what
 * a dump hides. The cases build a Store from their arguments, which frees the properties again
 * when it goes out of scope.
 */
#include "quarvelClientC/util/Properties.h"

#include "tests/quarvelClientC/support.h"

using namespace ctest;

namespace {

struct Store {
    explicit Store(const Strings &arguments)
        : args(arguments), p(createProperties(args.argc(), args.argv()))
    {
    }
    ~Store() { freeProperties(p); }

    // Declared before p, because createProperties reads the arguments; for the same reason they
    // are destroyed after p has been freed.
    Args args;
    Properties *p;
};

} // namespace

TEST(Properties, LooksUpKeys)
{
    // A leading dash is dropped at even positions, counted without the program name, and kept at
    // odd ones. So in "-a k -k v" the search for "k" already matches at position 1 and returns the
    // text behind it, which was "-k" and is now "k".
    const struct {
        Strings arguments;
        const char *key, *value;
    } cases[] = {
        {{"-k", "v"}, "k", "v"},
        {{"k", "-v"}, "k", "-v"},
        {{"--k", "v"}, "-k", "v"},
        {{"-k", "first", "-k", "second"}, "k", "first"},
        {{"-K", "v"}, "k", "default"},
        {{"-a", "b", "-k"}, "k", "default"},
        {{"-a", "k", "-k", "v"}, "k", "k"}, // values are compared as well
        {{}, "k", "default"},
        {{"-k", "v"}, nullptr, "default"},
    };
    for (const auto &c : cases) {
        Store store(c.arguments);
        EXPECT_STREQ(store.p->getString(store.p, c.key, "default"), c.value)
            << testing::PrintToString(c.arguments);
    }
}

TEST(Properties, FallsBackToTheEnvironment)
{
    setenv("test/a", "environment", 1);
    Store store({"-test/a", "vector"});
    Properties *empty = createProperties(0, nullptr);
    EXPECT_STREQ(store.p->getString(store.p, "test/a", ""), "vector");
    EXPECT_STREQ(empty->getString(empty, "test/a", ""), "environment");
    freeProperties(empty);
    // The environment belongs to the whole process, so the variable must not stay for later tests.
    unsetenv("test/a");
}

TEST(Properties, ConvertsValues)
{
    // The number -1 is the default passed below and stands for a text without a number. 4294967298
    // is 2^32 + 2, of which getInt and getLong keep the low 32 bits, that is 2.
    const struct {
        const char *text;
        bool truth;
        int number;
        int64_t wide;
    } cases[] = {
        {"false", false, -1, -1},
        {"FALSE", false, -1, -1},
        {"0", false, 0, 0},
        {"False", true, -1, -1},
        {"", true, -1, -1},
        {"12abc", true, 12, 12},
        {"4294967298", true, 2, 4294967298},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Store store({"-k", c.text});
        Properties *p = store.p;
        // The default is the opposite of the expected value, so falling back to it cannot pass for
        // a conversion.
        EXPECT_EQ(p->getBool(p, "k", !c.truth), c.truth);
        EXPECT_EQ(p->getInt(p, "k", -1), c.number);
        EXPECT_EQ(p->getLong(p, "k", -1), c.number);
        EXPECT_EQ(p->getInt64(p, "k", -1), c.wide);
    }
}

TEST(Properties, DumpMasksSecrets)
{
    // In the third case "-flag" has no value of its own, which shifts the pairs by one: "-passwd"
    // becomes a value and its secret "x" the next key, which must be hidden too.
    const std::pair<Strings, const char *> cases[] = {
        {{"-a", "1", "-b", "2", "-last"}, "#0, a=1\n#2, b=2\n"},
        {{"-passwd", "x", "-dispatch/callback/sessionId", "y"},
         "#0, passwd=[hidden]\n#2, dispatch/callback/sessionId=[hidden]\n"},
        {{"-flag", "-passwd", "x", "-b", "2"}, "#0, flag=-passwd\n#2, [hidden]=-b\n"},
        {{"-qos", "<passwd>x</passwd>"}, "#0, qos=<passwd>[hidden]</passwd>\n"},
    };
    for (const auto &[arguments, output] : cases) {
        testing::internal::CaptureStdout();
        dumpProperties(Store(arguments).p);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), output);
    }
}
