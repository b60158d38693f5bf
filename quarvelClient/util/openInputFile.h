#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace org::quarvel::util {

/// The file, opened for reading. A directory, which a plain stream would open, gives a closed one.
inline std::ifstream openInputFile(const std::string &fileName)
{
    std::error_code ignored;
    return std::filesystem::is_directory(fileName, ignored) ? std::ifstream()
                                                            : std::ifstream(fileName);
}

} // namespace org::quarvel::util
