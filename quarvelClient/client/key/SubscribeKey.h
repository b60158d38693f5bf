#pragma once

#include "quarvelClient/client/key/UnSubscribeKey.h"

namespace org::quarvel::client::key {

/// Selects the topics of subscribe, get and erase.
class SubscribeKey : public UnSubscribeKey {
public:
    using UnSubscribeKey::UnSubscribeKey;
};

} // namespace org::quarvel::client::key
