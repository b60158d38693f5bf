/*
 * Turns frames and units into the protocol's bytes and back. A frame is a length field, six fixed
 * bytes, three zero-terminated texts, the payload's size as text and the payload, which may itself
 * hold a row of units. The decoders walk a position through the bytes and throw ProtocolError at
 * the first mismatch.
 */
#include "testserver/Wire.h"

namespace testserver {
namespace {

constexpr size_t maxFrameSize = 64 << 20;

// A list of chars keeps the zero bytes; a C string literal would end at the first one.
std::string fixedPart(char type)
{
    return {'\0', '\0', type, '\0', '\0', '1'};
}

// Leaves pos just behind the zero byte, at most at bytes.size(), so that successive calls read
// successive texts.
std::string nextText(const std::string &bytes, size_t &pos)
{
    size_t end = bytes.find('\0', pos);
    if (end == std::string::npos)
        throw ProtocolError("unterminated text");
    std::string text = bytes.substr(pos, end - pos);
    pos = end + 1;
    return text;
}

size_t toNumber(const std::string &text)
{
    // std::stoul would accept signs, leading blanks and trailing text, so everything but digits is
    // refused first.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos)
        throw ProtocolError("not a number: '" + text + "'");
    return std::stoul(text);
}

} // namespace

// The length counts the field itself: 15 further bytes give 25, right-aligned behind eight spaces.
std::string withLengthField(const std::string &rest)
{
    std::string digits = std::to_string(lengthFieldSize + rest.size());
    return std::string(lengthFieldSize - digits.size(), ' ') + digits + rest;
}

size_t decodeLengthField(const std::string &field)
{
    size_t first = field.find_first_not_of(' ');
    // A field of spaces only becomes an empty text, which toNumber refuses.
    size_t length = toNumber(first == field.npos ? "" : field.substr(first));
    if (field.size() != lengthFieldSize || length <= lengthFieldSize || length > maxFrameSize)
        throw ProtocolError("bad length field '" + field + "'");
    return length;
}

std::string encodeFrame(const Frame &frame)
{
    return withLengthField(fixedPart(frame.type) + frame.requestId + '\0' + frame.method + '\0' +
                           frame.sessionId + '\0' + std::to_string(frame.payload.size()) + '\0' +
                           frame.payload);
}

Frame decodeFrame(std::string bytes)
{
    size_t pos = 16;
    if (bytes.size() < pos || decodeLengthField(bytes.substr(0, lengthFieldSize)) != bytes.size())
        throw ProtocolError("the length field is not the frame's length");
    Frame frame;
    frame.type = bytes[12];
    if ((frame.type != 'I' && frame.type != 'R' && frame.type != 'E') ||
        bytes.substr(lengthFieldSize, 6) != fixedPart(frame.type))
        throw ProtocolError("bad type, version or reserved byte");
    frame.requestId = nextText(bytes, pos);
    frame.method = nextText(bytes, pos);
    frame.sessionId = nextText(bytes, pos);
    size_t payloadSize = toNumber(nextText(bytes, pos));
    // Only the payload is left once the header texts are read, so it can be moved out instead of
    // copied.
    bytes.erase(0, pos);
    frame.payload = std::move(bytes);
    if (payloadSize != frame.payload.size())
        throw ProtocolError("the payload length is not the payload's length");
    return frame;
}

std::string encodeUnits(const std::vector<Unit> &units)
{
    std::string bytes;
    for (const Unit &unit : units)
        bytes += unit.qos + '\0' + unit.key + '\0' + std::to_string(unit.content.size()) + '\0' +
                 unit.content;
    return bytes;
}

std::vector<Unit> decodeUnits(const std::string &payload)
{
    std::vector<Unit> units;
    for (size_t pos = 0; pos < payload.size();) {
        Unit unit;
        unit.qos = nextText(payload, pos);
        unit.key = nextText(payload, pos);
        size_t size = toNumber(nextText(payload, pos));
        // Compared with what is left, since pos + size might overflow; pos never exceeds the
        // payload's size here.
        if (size > payload.size() - pos)
            throw ProtocolError("content runs past the payload");
        unit.content = payload.substr(pos, size);
        pos += size;
        units.push_back(std::move(unit));
    }
    return units;
}

Unit decodeQuery(const std::string &payload)
{
    size_t pos = 0;
    Unit query;
    query.qos = nextText(payload, pos);
    query.key = nextText(payload, pos);
    // Both texts need their zero byte, even when empty, and nothing may follow.
    if (pos != payload.size())
        throw ProtocolError("bytes behind the key");
    return query;
}

} // namespace testserver
