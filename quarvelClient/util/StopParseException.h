#pragma once

namespace org::quarvel::util {

/// Thrown by an XML reader to end a parse early. The parse returns normally, and the reader keeps
/// what it has collected.
class StopParseException {};

} // namespace org::quarvel::util
