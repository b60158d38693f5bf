/*
 * Runs a TestServer as a command line program. The options are checked first, then the port goes
 * to standard output, and the process waits until the server stops. Its exit code then reports
 * violations or the code that a client asked for; 2 stands for bad options or an exception.
 */
#include "testserver/TestServer.h"

#include <cstdlib>
#include <iostream>

namespace {

const char usage[] =
    "Usage: quarvelTestServer [option]...\n"
    "Serves the socket protocol on 127.0.0.1, prints its port, and ends when a limit is reached\n"
    "or a client publishes to \"__cmd:?exit=N\". The exit code is N, or 1 when a client broke the\n"
    "protocol (each violation is printed on standard error).\n"
    "  -port N          the port to listen on, TCP and UDP; 0 for a free one [0]\n"
    "  -history N       messages kept per topic for get [10]\n"
    "  -seconds N       serve this long [60]\n"
    "  -connections N   end when this many connections have come and gone [1000]\n"
    "  -zlib            compressed streams\n";

// The end check refuses "10x". strtol clamps a number too large for long, which the range check
// then refuses.
bool toNumber(const char *text, long low, long high, long &number)
{
    char *end = nullptr;
    number = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && number >= low && number <= high;
}

} // namespace

int main(int argc, char **argv)
{
    testserver::Options options;
    // Nothing here asks for received frames, so keeping them would only use up memory.
    options.record = false;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        long number = 0;
        // Checked before ++i, so argv is not read past its last argument. A value out of range, as
        // in "-port 70000", matches no later branch and ends in the usage text.
        bool valued = i + 1 < argc;
        if (option == "-zlib") {
            options.zlib = true;
        } else if (option == "-seconds" && valued && toNumber(argv[++i], 1, 86400, number)) {
            options.lifetime = std::chrono::seconds(number);
        } else if (option == "-connections" && valued && toNumber(argv[++i], 1, 1000000, number)) {
            options.maxConnections = static_cast<size_t>(number);
        } else if (option == "-port" && valued && toNumber(argv[++i], 0, 65535, number)) {
            options.port = static_cast<int>(number);
        } else if (option == "-history" && valued && toNumber(argv[++i], 1, 100000, number)) {
            options.history = static_cast<size_t>(number);
        } else {
            std::cerr << usage;
            return option == "-help" || option == "-h" ? 0 : 2;
        }
    }

    try {
        testserver::TestServer server(options);
        // std::endl flushes, so a parent process reading a pipe gets the port before the wait
        // begins.
        std::cout << server.port() << std::endl;
        server.waitUntilStopped();
        for (const std::string &violation : server.violations())
            std::cerr << "[server] protocol violation: " << violation << '\n';
        // A violation takes precedence over the exit code that a client asked for.
        return server.violations().empty() ? server.exitCode() : 1;
    } catch (const std::exception &error) {
        std::cerr << "quarvelTestServer: " << error.what() << '\n';
        return 2;
    }
}
