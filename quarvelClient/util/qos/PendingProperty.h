#pragma once

#include "quarvelClient/util/parser/XmlHandlerBase.h"
#include "quarvelClient/util/qos/ClientProperty.h"

#include <optional>

namespace org::quarvel::util::qos {

/// A client property that a reader has met the start tag of, but not yet the end tag.
class PendingProperty {
public:
    /// Replaces a property that is still pending.
    void start(const parser::AttributeMap &attrs);

    /// The complete property; none when its start tag was ignored or a nested one replaced it.
    std::optional<ClientProperty> finish(const std::string &rawValue);

    void discard() { property_.reset(); }

private:
    std::optional<ClientProperty> property_;
};

} // namespace org::quarvel::util::qos
