#pragma once

#include <string>

namespace org::quarvel::demo {

/// Writes the prompt to standard output and flushes it, so that it shows before the wait.
void showPrompt(const std::string &prompt);

/// One byte of standard input, or -1 at its end. Nothing more of the line is consumed, and
/// threads that read at the same time each get bytes of their own.
int readKey();

} // namespace org::quarvel::demo
