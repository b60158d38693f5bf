/*
 * Checks the property store: where values come from, which source wins, and how they are resolved,
 * converted, dumped and written back. Values enter through a map, the command line, a file or the
 * environment, and references such as "${name}" are replaced by other values. Most cases are
 * tables of input and expected pairs, compared after withoutDefaults has taken away the entries
 * that every Property starts with. The results depend on the environment and the working
 * directory, so a case sets the variables and files it needs itself.
 */
#include "quarvelClient/util/Property.h"
#include "quarvelClient/util/Prop.h"
#include "tests/quarvelClient/support/Console.h"
#include "tests/quarvelClient/support/Sandbox.h"
#include "tests/quarvelClient/support/Threads.h"

#include <climits>

namespace org::quarvel::util {
namespace {

namespace fs = std::filesystem;
using Map = Property::MapType;
using testing::HasSubstr;
using testing::Not;
using PropertyTest = test::Sandbox;

// Removes by key, whatever the value is, so a test can't use this to check a default it has
// overridden. The defaults are computed anew on each call and follow the environment of that
// moment.
Map withoutDefaults(const Property &property)
{
    Map pairs = property.getPropertyMap();
    for (const auto &pair : Property().getPropertyMap())
        pairs.erase(pair.first);
    return pairs;
}

TEST_F(PropertyTest, DefaultsComeFromTheEnvironment)
{
    // Needs HOME, USER, LOGNAME, TMP and TMPDIR to be unset. The home directory is then present
    // but empty, and user.name is missing altogether.
    EXPECT_EQ(Property().getPropertyMap(), (Map{{"user.home", ""},
                                                {"java.io.tmpdir", "/tmp"},
                                                {"file.separator", "/"},
                                                {"path.separator", ":"}}));

    // Each variable outranks the one before it.
    const struct {
        const char *variable, *key;
    } cases[] = {{"HOME", "user.home"},
                 {"LOGNAME", "user.name"},
                 {"USER", "user.name"},
                 {"TMP", "java.io.tmpdir"},
                 {"TMPDIR", "java.io.tmpdir"}};
    // The variables stay set from round to round, and each value is the variable's own name. USER
    // must therefore win over LOGNAME, and TMPDIR over TMP.
    for (const auto &c : cases) {
        setenv(c.variable, c.variable, 1);
        EXPECT_EQ(Property().get(c.key, ""), c.variable);
    }

    // A given home directory loses against the environment, while a given user name and path
    // separator are kept.
    Property given(Map{{"user.home", "lost"}, {"user.name", "joe"}, {"path.separator", ";"}});
    EXPECT_EQ(given.get("user.home", ""), "HOME");
    EXPECT_EQ(given.get("user.name", ""), "joe");
    EXPECT_EQ(given.get("path.separator", ""), ";");
}

TEST_F(PropertyTest, CommandLine)
{
    // The program name is skipped even if it starts with a dash. A key takes the next argument as
    // its value even when that looks like a key. Words without a key are ignored, a single "-" is
    // the empty key, and the last of two equal keys wins. References are resolved after all
    // arguments are read, so "${b}" finds a "-b" that comes later.
    const std::pair<std::vector<const char *>, Map> cases[] = {
        {{"-program"}, {}},
        {{"p", "-name", "a b"}, {{"name", "a b"}}},
        {{"p", "-name", "-other", "x"}, {{"name", "-other"}}},
        {{"p", "stray", "-help"}, {{"help", "true"}}},
        {{"p", "-h", "", "-k", "v"}, {{"h", "true"}, {"k", "v"}}},
        {{"p", "--flag", "x", "-", "y"}, {{"-flag", "x"}, {"", "y"}}},
        {{"p", "-k", "1", "-k", "2"}, {{"k", "2"}}},
        {{"p", "-a", "${b}", "-b", "late"}, {{"a", "late"}, {"b", "late"}}},
    };
    for (const auto &[argv, pairs] : cases)
        EXPECT_EQ(withoutDefaults(Property(argv.size(), argv.data())), pairs);

    const char *argv[] = {"p", "-Duser.home=/x", "-Dempty=", "-Dalone", "other=1"};
    Property property;
    // Only "-Duser.home=/x" counts: the others have an empty value, no "=" or no "-D". It also
    // replaces the default of the same name.
    EXPECT_EQ(property.loadCommandLineProps(5, argv, "-D", true), 1);
    EXPECT_EQ(property.get("user.home", ""), "/x");
}

TEST_F(PropertyTest, LineSyntax)
{
    // Blanks inside a value are dropped but tabs stay, so "a b c" becomes "abc". The first "="
    // separates key and value. A "#" starts a comment only at the very beginning of a line: with
    // blanks in front it becomes part of the key. A backslash joins the next line, also before
    // "\r\n", and the end of the file closes a pending line. Unlike on the command line, the first
    // of two equal keys wins.
    const std::pair<const char *, Map> cases[] = {
        {"key = a b c\n", {{"key", "abc"}}},
        {"key=a\tb=c \r\n", {{"key", "a\tb=c"}}},
        {"x=1\nkey=\nnothing\n\n#ab=c\n", {}},
        {"  # a=b\n", {{"#a", "b"}}},
        {"list=a,\\ \r\n b,\\\nc\nnext=1\n", {{"list", "a,b,c"}, {"next", "1"}}},
        {"key=first\nkey=second\n", {{"key", "first"}}},
        {"last=unended", {{"last", "unended"}}},
        {"last=pending\\\n", {{"last", "pending"}}},
    };
    for (const auto &[content, pairs] : cases) {
        writeFile("file", content);
        Property property;
        // The return value is the number of pairs added, so a skipped line or a repeated key
        // doesn't count.
        EXPECT_EQ(property.readPropertyFile("file", false), static_cast<int>(pairs.size()));
        EXPECT_EQ(withoutDefaults(property), pairs);
    }
}

TEST_F(PropertyTest, AnnouncesOnlyFilesItCanRead)
{
    writeFile("file", "");
    const auto console = test::captureConsole([] {
        EXPECT_EQ(Property().readPropertyFile("missing"), -1);
        // A directory fails like a missing file. An empty file is readable: it is announced and
        // adds 0 pairs.
        EXPECT_EQ(Property().readPropertyFile("."), -1);
        EXPECT_EQ(Property().readPropertyFile("file"), 0);
    });
    EXPECT_EQ(console.out, "Reading property file file\n");
}

TEST_F(PropertyTest, TheFirstFileThatAddsAKeyEndsTheSearch)
{
    // Listed in the order in which they are searched.
    const std::string files[] = {"named", "quarvel.properties", "home/quarvel.properties",
                                 "install/quarvel.properties"};
    setenv("HOME", "home", 1);
    setenv("QUARVEL_HOME", "install", 1);
    setenv("propertyFile", "named", 1);
    // The key named after the file shows which one was read. "given" is already set in the
    // properties below, so the file's value for it has to be ignored, also when "${given}" is
    // resolved.
    for (const std::string &file : files)
        writeFile(file, "given=file\nfrom=${given}:" + file + "\n" + file + "=read\n");

    writeFile("option", "from=option\n");
    // The environment names "named" as the file, but the property outranks it.
    Property byOption(Map{{"propertyFile", "option"}});
    byOption.loadPropertyFile();
    EXPECT_EQ(byOption.get("from", ""), "option");

    for (const std::string &file : files) {
        Property property(Map{{"given", "kept"}});
        property.loadPropertyFile();
        EXPECT_EQ(withoutDefaults(property), (Map{{"given", "kept"},
                                                  {"from", "kept:" + file},
                                                  {file, "read"},
                                                  {"propertyFile", "named"}}));
        // From now on this file holds just a key that is already present. It adds nothing, so the
        // next round has to move on to the next file.
        writeFile(file, "given=nothing new\n");
    }
}

TEST_F(PropertyTest, References)
{
    setenv("VAR", "env", 1);
    setenv("LOOP", "${LOOP}", 1);
    // Replacement goes from left to right and stops at the first reference that is unknown, empty
    // or malformed: "${b}${empty}${chain}" becomes "B${empty}${chain}". A value that refers to
    // itself must not loop forever: "x${a}" grows to 53 times "x" and then keeps its last
    // reference.
    const std::pair<std::string, std::string> cases[] = {
        {"${b}/${b}", "B/B"},
        {"${chain}", "<B>"},
        {"${VAR}", "env"},
        {"${none}${b}", "${none}${b}"},
        {"${b}${empty}${chain}", "B${empty}${chain}"},
        {"}${b", "}${b"},
        {"${}", "${}"},
        {"${a}", "${a}"},
        {"x${a}", std::string(53, 'x') + "${a}"},
        {"${a}${a}", "${a}${a}"}, // would double with every step
        {"${LOOP}", "${LOOP}"},
    };
    for (const auto &[value, result] : cases) {
        Property property(Map{{"a", value}, {"b", "B"}, {"chain", "<${b}>"}, {"empty", ""}});
        EXPECT_EQ(property.get("a", ""), result);
    }

    Property property;
    // The last argument forbids overwriting, so the second call has to fail and leave the first
    // value in place.
    EXPECT_TRUE(property.setProperty("path", "${file.separator}x", false));
    EXPECT_FALSE(property.setProperty("path", "other", false));
    EXPECT_EQ(property.get("path", ""), "/x");
}

TEST_F(PropertyTest, TypedGetters)
{
    // The default is 7, or true for the boolean, and an empty value yields it everywhere. Plain
    // numbers take leading digits and are clamped: 4294967297 is 2^32 + 1 and becomes INT_MAX,
    // where cutting off the upper bits would give 1. A timestamp must be a number as a whole and
    // in range, otherwise it is 0. Only "0" and "FALSE" count as false here, with blanks around
    // them ignored. The large values need a long of 64 bits.
    const struct {
        const char *value;
        int asInt;
        long asLong;
        std::int64_t asTimestamp;
        bool asBool;
    } cases[] = {
        {"", 7, 7, 7, true},
        {"0", 0, 0, 0, false},
        {"-12 ", -12, -12, -12, true},
        {"  12abc", 12, 12, 0, true},
        {" FALSE ", 7, 7, 0, false},
        {"4294967297", INT_MAX, 4294967297, 4294967297, true},
        {"-4294967297", INT_MIN, -4294967297, -4294967297, true},
        {"99999999999999999999", INT_MAX, LONG_MAX, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        Property property(Map{{"key", c.value}});
        // The type of the default picks the overload: 7 reads an int, 7L a long.
        EXPECT_EQ(property.get("key", 7), c.asInt);
        EXPECT_EQ(property.get("key", 7L), c.asLong);
        EXPECT_EQ(property.getTimestampProperty("key", 7), c.asTimestamp);
        EXPECT_EQ(property.get("key", true), c.asBool);
        EXPECT_EQ(property.get("key", "default"), *c.value ? c.value : "default");
    }
}

TEST_F(PropertyTest, TypedLookupTellsAbsentFromEmpty)
{
    Property property(Map{{"empty", ""}, {"text", "12abc"}});
    int number = 7;
    // An absent key returns false and leaves the variable untouched. An empty one counts as found
    // and sets it to 0, so the caller has to look at the return value, not at the number.
    EXPECT_FALSE(property.getTypedProperty("absent", number));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(property.getTypedProperty("empty", number));
    EXPECT_EQ(number, 0);

    long leading = 7;
    long long whole = 7;
    std::string text;
    // The same text gives 12 as long, which takes the leading digits, but 0 as long long, which
    // needs the whole text to be a number. Both still report the key as found.
    EXPECT_TRUE(property.getTypedProperty("text", leading) &&
                property.getTypedProperty("text", whole) &&
                property.getTypedProperty("text", text));
    EXPECT_EQ(std::tuple(leading, whole, text), std::tuple(12L, 0LL, "12abc"));
}

TEST_F(PropertyTest, AnEnvironmentValueIsStoredOnceItIsAskedFor)
{
    setenv("a/b", "${file.separator}", 1);
    setenv("EMPTY", "", 1);
    setenv("given", "environment", 1);
    Property property(Map{{"given", ""}});
    // This get() neither finds the environment value nor stores it, as the next line confirms.
    EXPECT_EQ(property.get("a/b", "unseen"), "unseen");
    EXPECT_FALSE(property.propertyExists("a/b", false));
    // The first lookup with true returns the raw text and stores the value. The second reads the
    // stored one, in which the reference is already resolved to "/".
    EXPECT_EQ(property.getProperty("a/b", true), "${file.separator}");
    EXPECT_EQ(property.getProperty("a/b", false), "/");
    // A variable that is set but empty exists; one that isn't set doesn't.
    EXPECT_TRUE(property.propertyExists("EMPTY", true));
    EXPECT_FALSE(property.propertyExists("UNSET", true));
    // The key is stored with an empty value, and that is enough to hide the environment.
    EXPECT_EQ(property.getProperty("given", true), "");
}

TEST_F(PropertyTest, DumpLayout)
{
    // The keys come out sorted, the offset "_" goes in front of every line, and the password
    // appears as "***".
    EXPECT_EQ(Property(Map{{"passwd", "x"}}).toXml("_"),
              "\n _<Property>"
              "\n _ <file.separator>/</file.separator>"
              "\n _ <java.io.tmpdir>/tmp</java.io.tmpdir>"
              "\n _ <passwd>***</passwd>"
              "\n _ <path.separator>:</path.separator>"
              "\n _ <user.home></user.home>"
              "\n _</Property>");
}

TEST_F(PropertyTest, DumpShowsNoSecretUnderAnyKey)
{
    setenv("FROM_SHELL", "hush1", 1);
    // Secrets hide behind several kinds of key, and "url" pulls one in through a reference. The
    // harmless session.name must still be shown, so masking everything would fail too.
    Property property(Map{{"passwd", "${FROM_SHELL}"},
                          {"url", "joe:${passwd}@host"},
                          {"db.Password", "hush2"},
                          {"session.secretSessionId", "hush3"},
                          {"dispatch/callback/sessionId[node]", "hush4"},
                          {"session.name", "joe/1"}});
    EXPECT_THAT(Property(property).toXml(), AllOf(Not(HasSubstr("hush")), HasSubstr("joe/1")));
    // Masking affects the dump only; a lookup still returns the real value.
    EXPECT_EQ(property.get("url", ""), "joe:hush1@host");
}

TEST_F(PropertyTest, AWrittenFileReadsBackAndKeepsSecretsPrivate)
{
    const Property original(Map{{"key", "a=b"}, {"passwd", "hush"}});
    // The old content is long and ends in another key, so a write that didn't empty the file first
    // would leave "stale" to be read back.
    writeFile("file", std::string(500, '#') + "\nstale=1\n");
    // The file already exists and is open to everyone, so the write has to narrow its permissions;
    // setting them just for new files wouldn't be enough.
    fs::permissions("file", fs::perms::all);
    // Four defaults plus the two given pairs.
    EXPECT_EQ(original.writePropertyFile("file"), 6);
    EXPECT_EQ(fs::status("file").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    Property copy;
    copy.readPropertyFile("file");
    // The file holds the password in clear text, as it must read back unchanged.
    EXPECT_EQ(copy.getPropertyMap(), original.getPropertyMap());

    EXPECT_EQ(original.writePropertyFile("no/such/directory"), 0);
    // Opening this device works, but writing to it fails for lack of space, so the error shows up
    // only if the result of the write is checked. Not every system has it.
    if (fs::is_character_file("/dev/full")) {
        EXPECT_EQ(original.writePropertyFile("/dev/full"), 0);
    }
}

TEST_F(PropertyTest, ThreadsMayLookUpSetAndCopyAtOnce)
{
    constexpr int KEYS = 100;
    // Set before the threads start, because changing the environment while other threads read it
    // isn't safe.
    for (int i = 0; i < KEYS; ++i)
        setenv(("V" + std::to_string(i)).c_str(), std::to_string(i).c_str(), 1);
    Property property;
    test::inParallel(8, [&](int thread) {
        for (int i = 0; i < KEYS; ++i) {
            // The first lookup stores the value, so eight threads race to add the same keys while
            // others copy the whole map.
            EXPECT_EQ(property.getIntProperty("V" + std::to_string(i), -1), i);
            property.setProperty("T" + std::to_string(thread), "${V0}");
            EXPECT_TRUE(Property(property).propertyExists("V0", false));
        }
    });
    // 100 looked-up values plus one "T" key per thread make 108 pairs. Overwriting a key 100 times
    // must not add more.
    EXPECT_EQ(withoutDefaults(property).size(), KEYS + 8u);
}

TEST_F(PropertyTest, PropTakesOnlyValuesOfAnEqualOrHigherOrigin)
{
    setenv("inEnvironment", "true", 1);
    setenv("later", "true", 1);
    // The ranks in rising order are environment, property and PROP_SET. The stored value is the
    // opposite of the ones in the environment, so an accepted change is visible.
    Property property(Map{{"stored", "false"}});
    Prop<bool> flag;
    const auto state = [&flag] { return std::pair(flag.getValue(), flag.isModified()); };

    // A key that is found nowhere sets nothing.
    EXPECT_FALSE(flag.setValue(property, "absent"));
    EXPECT_TRUE(flag.setValue(property, "inEnvironment"));
    EXPECT_EQ(state(), std::pair(true, false));

    EXPECT_TRUE(flag.setValue(property, "stored"));
    // This value comes from the environment and ranks below the property taken before, so it is
    // refused and the flag stays false.
    EXPECT_FALSE(flag.setValue(property, "later"));
    EXPECT_EQ(state(), std::pair(false, true));

    EXPECT_TRUE(flag.setValue(false, PROP_SET));
    // Of two values with equal origin the later one wins. After that, neither form of a property
    // value gets through.
    EXPECT_TRUE(flag.setValue(true, PROP_SET));
    EXPECT_FALSE(flag.setValue(false, PROP_PROPERTY));
    EXPECT_FALSE(flag.setValue(property, "stored"));
    EXPECT_EQ(state(), std::pair(true, true));
}

} // namespace
} // namespace org::quarvel::util
