#pragma once

#include <string>
#include <string_view>

/// Keeps passwords and secret session ids out of XML that is logged or put into an exception.
namespace org::quarvel::util::xml {

/// The text with the content of passwd elements and the values of sessionId attributes replaced
/// by "***". It need not be well-formed; where the end of a secret is in doubt, more is masked.
std::string maskSecrets(std::string_view text);

/// A parser's complaint about a document, without the bits of the document's secrets that it
/// quotes (a password "a&b;" draws a complaint about the entity 'b').
std::string maskQuotedSecrets(std::string_view message, std::string_view document);

} // namespace org::quarvel::util::xml
