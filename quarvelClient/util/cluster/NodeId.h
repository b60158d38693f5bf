#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {
class Global;
}

namespace org::quarvel::util::cluster {

/// The name of one server of a cluster.
class QUARVEL_CXX_API NodeId {
public:
    NodeId(Global &, const std::string &id) { setId(id); }

    /// Takes a bare id or a path such as "/node/heron/client/tev", trimmed; an empty id becomes
    /// "NoNameNode". Throws "internal.illegalArgument" for any other text that starts with '/'.
    void setId(const std::string &id);
    std::string getId() const { return id_; }
    std::string toString() const { return id_; }

    bool operator==(const NodeId &other) const { return id_ == other.id_; }
    bool operator<(const NodeId &other) const { return id_ < other.id_; }

private:
    std::string id_;
};

} // namespace org::quarvel::util::cluster
