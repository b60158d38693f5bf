#include "quarvelClient/util/waitOnKeyboardHit.h"

#include <iostream>

#include <poll.h>
#include <unistd.h>

namespace org::quarvel::util {

static bool typedAhead()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return isatty(STDIN_FILENO) && (std::cin.rdbuf()->in_avail() > 0 || poll(&input, 1, 0) > 0);
}

std::string waitOnKeyboardHit(const std::string &prompt)
{
    std::cout.flush();
    std::string line;
    while (typedAhead() && std::getline(std::cin, line)) {
    }

    std::cout << prompt << std::flush;
    std::string answer;
    for (bool first = true; (answer.empty() || typedAhead()) && std::getline(std::cin, line);
         first = false) {
        if (!line.empty())
            answer = line;
        else if (!first)
            std::cout << prompt << std::flush;
    }
    return answer;
}

} // namespace org::quarvel::util
