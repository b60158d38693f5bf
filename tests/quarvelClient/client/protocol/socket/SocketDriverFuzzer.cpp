// Feeds arbitrary texts to the XML readers that the socket driver uses on what the server sends:
// the key and QoS of updates and fetched messages, status QoS and the connect QoS of the answer.
// Only QuarvelException may leave a reader, what a reader accepted must read again once written,
// and a plain document must give the same events with and without the XML library; since few
// mutated texts stay plain, each input also builds a document that mostly is.
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/parser/ParserFactory.h"
#include "quarvelClient/util/parser/PlainXmlReader.h"
#include "quarvelClient/util/qos/ConnectQosFactory.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"
#include "quarvelClient/util/qos/StatusQosFactory.h"
#include "tests/quarvelClient/support/EventRecorder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

using namespace org::quarvel::util;

namespace {

struct Readers {
    explicit Readers(Global &global)
        : key(global), msgQos(global), statusQos(global), connectQos(global)
    {
    }

    key::MsgKeyFactory key;
    qos::MsgQosFactory msgQos;
    qos::StatusQosFactory statusQos;
    qos::ConnectQosFactory connectQos;
};

Readers *readers;

[[noreturn]] void refuse(const char *what, const std::string &text, const QuarvelException &e)
{
    std::fprintf(stderr, "%s: %s\n--- text:\n%s\n", what, e.getMessage().c_str(), text.c_str());
    std::abort();
}

/// Reads the text; reads what the reader made of it again, written as XML.
template <typename Read, typename Write>
void readTwice(const std::string &text, Read read, Write write)
{
    std::string written;
    try {
        written = write(read(text));
    } catch (const QuarvelException &) {
        return;
    }
    try {
        read(written);
    } catch (const QuarvelException &e) {
        refuse("what was accepted cannot be read again", written, e);
    }
}

void compareWays(const std::string &text)
{
    using org::quarvel::test::Path;
    if (!parser::PlainXmlReader::accepts(text, parser::Sax2Parser::MAX_ELEMENT_DEPTH))
        return;
    Global &global = Global::getInstance();
    const auto plain = org::quarvel::test::readEvents(global, text, Path::chosen);
    const auto library = org::quarvel::test::readEvents(global, text, Path::library);
    if (plain == library)
        return;
    std::ostringstream out;
    out << "without the XML library:" << plain << "\nwith it:" << library;
    std::fprintf(stderr, "%s\n--- text:\n%s\n", out.str().c_str(), text.c_str());
    std::abort();
}

/// Builds a document from bytes: elements, attributes, text and white space in the forms that the
/// bytes pick, with characters that now and then fall outside the plain subset.
class DocumentBuilder {
public:
    DocumentBuilder(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    std::string build()
    {
        blanks();
        element(0);
        blanks();
        return text_;
    }

private:
    unsigned next() { return at_ < size_ ? data_[at_++] : 0; }

    void blanks()
    {
        static const char *const forms[] = {"", "", " ", "\n", "\t", "\n  "};
        text_ += forms[next() % std::size(forms)];
    }

    void name()
    {
        static const char *const names[] = {"qos", "key", "state", "a", "b", "n:s", "_x.1-2"};
        const unsigned pick = next() % (std::size(names) + 1);
        if (pick < std::size(names))
            text_ += names[pick];
        else
            characters(1 + next() % 4, "abcXYZ019._:-");
    }

    void characters(unsigned count, const char *alphabet)
    {
        const size_t size = std::strlen(alphabet);
        for (unsigned i = 0; i < count; ++i)
            text_ += alphabet[next() % size];
    }

    void printable(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            const unsigned c = next() % 97;
            text_ += c == 95 ? '\t' : c == 96 ? '\n' : static_cast<char>(' ' + c);
        }
    }

    void element(int depth)
    {
        text_ += '<';
        const size_t nameAt = text_.size();
        name();
        const std::string elementName = text_.substr(nameAt);
        for (unsigned count = next() % 4; count > 0; --count) {
            text_ += " ";
            blanks();
            name();
            blanks();
            text_ += '=';
            blanks();
            const char quote = next() % 2 ? '\'' : '"';
            text_ += quote;
            const size_t valueAt = text_.size();
            printable(next() % 8);
            // Mostly a value that the quote really ends.
            if (next() % 8 != 0) {
                for (size_t i = valueAt; i < text_.size(); ++i) {
                    if (text_[i] == quote || text_[i] == '<' || text_[i] == '&')
                        text_[i] = '-';
                }
            }
            text_ += quote;
        }
        blanks();
        if (depth >= 6 || next() % 3 == 0) {
            text_ += "/>";
            return;
        }
        text_ += '>';
        for (unsigned count = next() % 4; count > 0; --count) {
            if (next() % 2) {
                element(depth + 1);
            } else {
                const size_t textAt = text_.size();
                printable(next() % 10);
                if (next() % 8 != 0) {
                    for (size_t i = textAt; i < text_.size(); ++i) {
                        if (text_[i] == '<' || text_[i] == '&')
                            text_[i] = '.';
                    }
                }
            }
        }
        text_ += "</" + elementName;
        blanks();
        text_ += '>';
    }

    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
    std::string text_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Object_Lifetime_Manager::init();
    Global &global = Global::getInstance();
    global.getProperty().setProperty("log4cplus.rootLogger", "OFF");
    global.getLog();
    parser::ParserFactory::getFactory().initialize(global);
    readers = new Readers(global);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        readTwice(
            text, [](const std::string &t) { return readers->key.readObject(t); },
            [](const key::MsgKeyData &key) { return key.toXml(); });
        break;
    case 1:
        readTwice(
            text, [](const std::string &t) { return readers->msgQos.readObject(t); },
            [](const qos::MsgQosData &qos) { return qos.toXml(""); });
        break;
    case 2:
        readTwice(
            text, [](const std::string &t) { return readers->statusQos.readObject(t); },
            [](const qos::StatusQosData &qos) { return qos.toXml(""); });
        break;
    default:
        readTwice(
            text, [](const std::string &t) { return readers->connectQos.readObject(t); },
            [](const ReferenceHolder<qos::ConnectQosData> &qos) { return qos->toXml(""); });
    }
    compareWays(text);
    compareWays(DocumentBuilder(data, size).build());
    return 0;
}
