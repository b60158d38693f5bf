#pragma once

#include "quarvelClient/util/I_LogFactory.h"
#include "quarvelClient/util/cxxApi.h"

#include <memory>
#include <string>

namespace org::quarvel::util {

/// Owns the one log factory of a Global, at first a DefaultLogFactory. The names are not used.
class QUARVEL_CXX_API LogManager {
public:
    LogManager();
    virtual ~LogManager();

    void initialize(const Property::MapType &properties);
    I_LogFactory &getLogFactory(const std::string &name = "DEFAULT");
    /// Takes ownership; null brings back console loggers. The old factory is deleted with its
    /// loggers, so call this before any of them is in use.
    void setLogFactory(const std::string &name, I_LogFactory *factory);

private:
    std::unique_ptr<I_LogFactory> factory_;
};

} // namespace org::quarvel::util
