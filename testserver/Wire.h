#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// The socket protocol's bytes. Decoding is strict: whatever the protocol does not prescribe
// byte for byte is a ProtocolError.
namespace testserver {

struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Frame {
    char type = 'I';
    std::string requestId;
    std::string method;
    std::string sessionId;
    std::string payload;
    bool viaUdp = false;
};

struct Unit {
    std::string qos;
    std::string key;
    std::string content;

    bool operator==(const Unit &other) const
    {
        return qos == other.qos && key == other.key && content == other.content;
    }
};

constexpr size_t lengthFieldSize = 10;

// Puts the length field in front of the rest of a frame, whatever that holds.
std::string withLengthField(const std::string &rest);
size_t decodeLengthField(const std::string &field);

std::string encodeFrame(const Frame &frame);
// Takes the payload out of bytes.
Frame decodeFrame(std::string bytes);

std::string encodeUnits(const std::vector<Unit> &units);
std::vector<Unit> decodeUnits(const std::string &payload);

// The payload of subscribe, unSubscribe, get and erase, as a unit without content.
Unit decodeQuery(const std::string &payload);

} // namespace testserver
