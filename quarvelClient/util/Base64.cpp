#include "quarvelClient/util/Base64.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace org::quarvel::util {

static constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64::Encode(const std::vector<unsigned char> &bytes)
{
    std::string text;
    text.reserve(bytes.size() / 3 * 4 + 4);
    for (std::size_t start = 0; start < bytes.size(); start += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - start);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i)
            group = group << 8 | (i < count ? bytes[start + i] : 0);
        for (std::size_t i = 0; i < 4; ++i)
            text += i <= count ? ALPHABET[group >> (18 - 6 * i) & 63] : '=';
    }
    return text;
}

std::vector<unsigned char> Base64::Decode(const std::string &text)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    unsigned place = 0; // within the group of four
    bool padded = false;
    for (const char c : text) {
        if (c == '=') {
            padded = true;
        } else {
            const std::size_t value = ALPHABET.find(c);
            if (value == std::string_view::npos)
                continue;
            bits = bits << 6 | static_cast<std::uint32_t>(value);
            // Each character after the first of its group completes one byte.
            if (place > 0 && !padded)
                bytes.push_back(static_cast<unsigned char>(bits >> (6 - 2 * place)));
        }
        if (++place == 4) {
            place = 0;
            padded = false;
        }
    }
    return bytes;
}

} // namespace org::quarvel::util
