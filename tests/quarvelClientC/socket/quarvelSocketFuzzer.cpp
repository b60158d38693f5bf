// Feeds arbitrary bytes to everything that reads wire input.
#include "quarvelClientC/socket/quarvelSocket.h"
#include "quarvelClientC/util/helper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/socket.h>

namespace {

int readFromMemory(void *userData, int, char *buffer, size_t n, ProgressFp, void *)
{
    auto &rest = *static_cast<std::string_view *>(userData);
    size_t count = rest.copy(buffer, n);
    rest.remove_prefix(count);
    return static_cast<int>(count);
}

void readPayload(const char *data, size_t size)
{
    ExceptionStruct e;
    const BlobHolder blob{size, const_cast<char *>(data)};
    convertToQuarvelException(&blob, &e, false);
    freeQosArr(parseQosArr(size, data));

    MsgUnitArr *units = parseMsgUnitArr(size, data);
    if (units == nullptr)
        return;
    BlobHolder encoded = encodeMsgUnitArr(units, false);
    MsgUnitArr *again = parseMsgUnitArr(encoded.dataLen, encoded.data);
    if (again == nullptr || again->len != units->len)
        abort();
    freeMsgUnitArr(again);
    freeBlobHolderContent(&encoded);
    freeMsgUnitArr(units);
}

bool readMessage(int socket, std::string_view &stream, bool udp)
{
    const SocketReader reader{readFromMemory, &stream, nullptr, nullptr};
    SocketMessage message;
    ExceptionStruct e;
    bool open = parseSocketData(socket, &reader, &message, &e, nullptr, udp, true);
    readPayload(message.blob.data, message.blob.dataLen);
    freeBlobHolderContent(&message.blob);
    return open;
}

// A legal length of up to a gigabyte would only have the time spent on allocating.
bool announcesHugeMessage(std::string_view stream)
{
    long length = atol(std::string(stream.substr(0, 10)).c_str());
    return length > 100000 && length <= 1000000000;
}

void readStream(std::string_view stream)
{
    while (!announcesHugeMessage(stream) && readMessage(-1, stream, false))
        continue;
}

void readDatagram(std::string_view datagram)
{
    static int sockets[2];
    static const int error = socketpair(AF_UNIX, SOCK_DGRAM, 0, sockets);
    if (error != 0 || send(sockets[1], datagram.data(), datagram.size(), 0) < 0)
        abort();
    readMessage(sockets[0], datagram, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    readPayload(input.data(), size);
    readStream(input);
    readDatagram(input);

    // Behind a correct length field, which mutation would rarely keep.
    char field[32];
    snprintf(field, sizeof field, "%10zu", size + 10);
    readStream(field + std::string(input));
    return 0;
}
