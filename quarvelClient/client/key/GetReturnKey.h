#pragma once

#include "quarvelClient/client/key/UpdateKey.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::client::key {

/// The key of a message returned by get.
class QUARVEL_CXX_API GetReturnKey : public UpdateKey {
public:
    using UpdateKey::UpdateKey;

    bool isInternal() const { return keyData_.isInternal(); }
};

} // namespace org::quarvel::client::key
