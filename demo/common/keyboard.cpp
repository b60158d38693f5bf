#include "demo/common/keyboard.h"

#include <cerrno>
#include <iostream>

#include <unistd.h>

namespace org::quarvel::demo {

void showPrompt(const std::string &prompt)
{
    std::cout << prompt << std::flush;
}

int readKey()
{
    // Below the stream buffers: a buffered read would take more than the one byte.
    for (;;) {
        unsigned char key = 0;
        const ssize_t got = read(STDIN_FILENO, &key, 1);
        if (got == 1)
            return key;
        if (got == 0 || errno != EINTR)
            return -1;
    }
}

} // namespace org::quarvel::demo
