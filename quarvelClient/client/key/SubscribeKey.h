#pragma once

#include "quarvelClient/client/key/UnSubscribeKey.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::client::key {

/// Selects the topics of subscribe, get and erase.
class QUARVEL_CXX_API SubscribeKey : public UnSubscribeKey {
public:
    using UnSubscribeKey::UnSubscribeKey;
};

} // namespace org::quarvel::client::key
