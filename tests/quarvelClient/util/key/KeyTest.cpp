/*
 * Checks the XML that keys write and what a MsgKeyFactory reads back from it. Publish and query
 * keys are compared with literal text, down to line breaks and indentation; keys that were read
 * are written and read once more, which must not change them. A factory is used for several keys
 * in a row, so what one text leaves behind must not show in the next.
 */
#include "quarvelClient/client/key/GetReturnKey.h"
#include "quarvelClient/client/key/PublishKey.h"
#include "quarvelClient/client/key/SubscribeKey.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "tests/quarvelClient/support/ModelTest.h"

#include <memory>

namespace org::quarvel::test {
namespace {

using namespace client::key;
using namespace util::key;

using KeyTest = ModelTest;

TEST_F(KeyTest, WritesMessageKeys)
{
    EXPECT_EQ(PublishKey(global()).toXml(), "\n <key oid=''/>");
    // The double quote stays as it is, because the attribute is enclosed in single quotes.
    EXPECT_EQ(PublishKey(global(), "a<b>&'\"").toXml(), "\n <key oid='a&lt;b&gt;&amp;&apos;\"'/>");

    PublishKey key(global(), "news", "text/xml", "1.0");
    key.setDomain("sport");
    key.setClientTags("<a x='1'/>");
    EXPECT_EQ(key.toXml("  "),
              "\n   <key oid='news' contentMime='text/xml' contentMimeExtended='1.0' "
              "domain='sport'>\n      <a x='1'/>\n   </key>");
}

TEST_F(KeyTest, WritesQueryKeys)
{
    const std::string xpath = "\n <key oid='' contentMime='text/plain' queryType='XPATH'>\n  ";
    // The type may be given in lower or mixed case. EXACT puts the query into oid, DOMAIN into
    // domain, and XPATH into the body, where markup is escaped so that a closing key tag inside
    // the query cannot end the element; text already in a CDATA section stays as it is.
    const struct {
        const char *query;
        const char *type;
        std::string xml;
    } cases[] = {
        {"news", "EXACT", "\n <key oid='news' contentMime='text/plain'></key>"},
        {"sport", "Domain",
         "\n <key oid='' contentMime='text/plain' domain='sport' queryType='DOMAIN'></key>"},
        {"//key[@oid='a']", "xpath", xpath + "//key[@oid='a']</key>"},
        {"//a[@n<5]</key>", "XPATH", xpath + "//a[@n&lt;5]&lt;/key&gt;</key>"},
        {"<![CDATA[//a[@n<5] ]]>", "XPATH", xpath + "<![CDATA[//a[@n<5] ]]></key>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SubscribeKey(global(), c.query, c.type).toXml(), c.xml);

    SubscribeKey key(global());
    EXPECT_EQ(key.toXml(), "\n <key oid='' contentMime='text/plain'></key>");
    EXPECT_EQ(key.wrap("//key"), xpath + "//key</key>");
    key.setOid("news");
    EXPECT_TRUE(key.getData().isExact());
}

TEST_F(KeyTest, AQueryKeyWritesItsFiltersInTheOrderAdded)
{
    QueryKeyData key(global(), "news", "EXACT");
    key.addFilter({global(), "First", "1.0", "a"});
    key.addFilter({global(), "Second", "1.0", "b"});
    // Cloned through the base type, so the filters survive only if getClone() is virtual and
    // copies them.
    const std::unique_ptr<KeyData> clone(static_cast<const KeyData &>(key).getClone());
    EXPECT_EQ(clone->toXml(), "\n <key oid='news' contentMime='text/plain'>"
                              "\n  <filter type='First'>\n   <![CDATA[a]]>\n  </filter>"
                              "\n  <filter type='Second'>\n   <![CDATA[b]]>\n  </filter></key>");
}

TEST_F(KeyTest, RefusesAnUnknownQueryType)
{
    QueryKeyData key(global(), "//key", "XPATH");
    const auto e = failureOf([&] { key.setQueryType("regex"); });
    EXPECT_EQ(e.getErrorCodeStr(), "user.illegalArgument");
    EXPECT_EQ(e.getEmbeddedMessage(),
              "Your queryType=regex is invalid, use one of 'EXACT' , 'XPATH' , 'DOMAIN'");
    EXPECT_TRUE(key.isXPath());
}

TEST_F(KeyTest, ClassifiesOids)
{
    // In these rows one leading underscore marks a plug-in's oid and two an internal one, and the
    // two exclude each other; trailing underscores mean nothing.
    const struct {
        const char *oid;
        bool internal, plugin, administrative, dead;
    } cases[] = {
        {"news__", false, false, false, false},
        {"_plugin", false, true, false, false},
        {"__cmd:?x", true, false, true, false},
        {"__sys__deadLetter", true, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.oid);
        const GetReturnKey key(global(), PublishKey(global(), c.oid).getData());
        EXPECT_EQ(key.isInternal(), c.internal);
        EXPECT_EQ(key.isPluginInternal(), c.plugin);
        EXPECT_EQ(key.getData().isAdministrative(), c.administrative);
        EXPECT_EQ(key.isDeadMessage(), c.dead);
    }
}

TEST_F(KeyTest, GeneratesAMissingOidOnce)
{
    // The generated oid begins with this id without its slashes: client/tev/1 becomes clienttev1.
    global().setId("client/tev/1");
    const PublishKey key(global());
    // The key is const, yet getOid() makes up an oid and keeps it, so that toXml() writes the same
    // one afterwards. toXml() alone generates nothing, as the first test shows with its empty oid.
    const std::string oid = key.getOid();
    EXPECT_THAT(oid, ::testing::MatchesRegex("clienttev1-[0-9]+"));
    EXPECT_EQ(key.getOid(), oid);
    EXPECT_THAT(key.toXml(), HasSubstr(oid));

    MsgKeyFactory factory(global());
    // No text, a blank oid and a root other than key all count as a missing oid.
    for (const char *text : {"", "<key oid=' '/>", "<other oid='x'/>"})
        EXPECT_TRUE(factory.readObject(text).isGeneratedOid()) << text;
    EXPECT_FALSE(factory.readObject("<key oid='x'/>").isGeneratedOid());
}

TEST_F(KeyTest, ReadsClientTagsAsMarkupThatSurvivesRewriting)
{
    // Text directly below the key is dropped, attributes come out sorted by name, and empty
    // elements get a closing tag. A nested key is a client tag like the others and leaves the
    // outer oid alone.
    const struct {
        const char *key;
        const char *tags;
    } cases[] = {
        {"<key oid='o'>dropped<x><y b='2' a='1'>v</y></x><z/></key>",
         "  <x >\n    <y a='1' b='2' >\n      v\n    </y>\n  </x>\n  <z >\n  </z>\n"},
        {"<key oid='o'><x a='&lt;&apos;'>Tom &amp; Jerry</x></key>",
         "  <x a='&lt;&apos;' >\n    Tom &amp; Jerry\n  </x>\n"},
        {"<key oid='o'><x><![CDATA[ a<b ]]></x></key>", "  <x >\n    <![CDATA[ a<b ]]>\n  </x>\n"},
        {"<key oid='o'><n:x xmlns:n='urn:n' xmlns='urn:d'/></key>",
         "  <n:x xmlns='urn:d' xmlns:n='urn:n' >\n  </n:x>\n"},
        {"<key oid='o' xmlns:n='urn:n'><n:x/></key>", "  <n:x >\n  </n:x>\n"},
        {"<key oid='o'><key oid='inner'/></key>", "  <key oid='inner' >\n  </key>\n"},
    };
    MsgKeyFactory factory(global());
    for (const auto &c : cases) {
        const MsgKeyData key = factory.readObject(c.key);
        EXPECT_EQ(key.getOid(), "o");
        EXPECT_EQ(key.getClientTags(), c.tags);
        EXPECT_EQ(factory.readObject(key.toXml()).toXml(), key.toXml());
    }
    // The key's namespace declarations hold for all its client tags, so they stay on the key.
    EXPECT_EQ(
        factory.readObject("<key oid='o' xmlns:n='urn:n'><n:x/><n:y/></key>").toXml(),
        "\n <key oid='o' xmlns:n='urn:n'>\n    <n:x >\n  </n:x>\n  <n:y >\n  </n:y>\n\n </key>");
    // A default namespace is kept on the key as well, and x gets no declaration of its own.
    const MsgKeyData inDefault = factory.readObject("<key oid='o' xmlns='urn:d'><x/></key>");
    EXPECT_EQ(inDefault.toXml(), "\n <key oid='o' xmlns='urn:d'>\n    <x >\n  </x>\n\n </key>");
    EXPECT_EQ(factory.readObject(inDefault.toXml()).getNamespaces(),
              (std::map<std::string, std::string>{{"xmlns", "urn:d"}}));
}

TEST_F(KeyTest, AKeyInAnEncodingThatShiftsReadsBackAsWritten)
{
    configure({{"quarvel/encoding", "ISO-2022-JP"}});
    // ISO-2022-JP changes the character set with escape sequences: the first one here opens a
    // two-byte set and the last one returns to ASCII. The four bytes in between make two
    // characters, though each byte alone is also an ASCII character, so a reader that loses track
    // of the set would misread them.
    const std::string kanji = "\x1b$BF|K\\\x1b(B";
    MsgKeyFactory factory(global());
    factory.readObject("<key oid='a'/>\x1b$B"); // leaves the two-byte set open
    const MsgKeyData key =
        factory.readObject("<key oid='a'><x b='" + kanji + "'>" + kanji + "</x></key>");
    EXPECT_EQ(key.getClientTags(), "  <x b='" + kanji + "' >\n    " + kanji + "\n  </x>\n");
    EXPECT_EQ(factory.readObject(key.toXml()).toXml(), key.toXml());
}

TEST_F(KeyTest, AttributesSurviveARoundTripAndDoNotReachTheNextKey)
{
    PublishKey written(global(), "a<b>&'\"", "text/xml", "1.0");
    written.setDomain("R&D");
    MsgKeyFactory factory(global());
    const UpdateKey read(global(), factory.readObject(written.toXml()));
    EXPECT_EQ(read.getOid(), "a<b>&'\"");
    EXPECT_EQ(read.toXml(), written.toXml());
    // The domain and the MIME types of the key read before must be gone.
    EXPECT_EQ(factory.readObject("<key oid='next'/>").toXml(), "\n <key oid='next'/>");
}

} // namespace
} // namespace org::quarvel::test
