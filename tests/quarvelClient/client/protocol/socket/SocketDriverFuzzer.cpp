// Feeds arbitrary texts to the XML readers that the socket driver uses on what the server sends:
// the key and QoS of updates and fetched messages, status QoS and the connect QoS of the answer.
// Only QuarvelException may leave a reader, and what a reader accepted must read again once
// written.
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/key/MsgKeyFactory.h"
#include "quarvelClient/util/parser/ParserFactory.h"
#include "quarvelClient/util/qos/ConnectQosFactory.h"
#include "quarvelClient/util/qos/MsgQosFactory.h"
#include "quarvelClient/util/qos/StatusQosFactory.h"

#include <cstdio>
#include <cstdlib>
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
    return 0;
}
