#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>
#include <vector>

namespace org::quarvel::util {

/// Base64 in the alphabet of RFC 4648.
class QUARVEL_CXX_API Base64 {
public:
    /// Padded, without line breaks.
    static std::string Encode(const std::vector<unsigned char> &bytes);

    /// Never fails: foreign characters are skipped, and a short group yields its complete bytes.
    static std::vector<unsigned char> Decode(const std::string &text);
};

} // namespace org::quarvel::util
