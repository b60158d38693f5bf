#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <cstddef>
#include <string>

namespace org::quarvel::util {
class Global;
}

namespace org::quarvel::util::qos {

/// The expression that an access filter evaluates.
class QUARVEL_CXX_API Query {
public:
    explicit Query(Global &, const std::string &query = "") : query_(query) {}

    std::string getQuery() const { return query_; }
    std::string toString() const { return query_; }

    /// The application may attach a compiled form here; it is neither used nor owned.
    void setPreparedQuery(void *preparedQuery, std::size_t) { preparedQuery_ = preparedQuery; }
    void *getPreparedQuery() const { return preparedQuery_; }

private:
    std::string query_;
    void *preparedQuery_ = nullptr;
};

} // namespace org::quarvel::util::qos
