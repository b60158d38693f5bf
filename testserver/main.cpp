#include "testserver/TestServer.h"

#include <cstdlib>
#include <iostream>

// Prints its port, serves until a limit is reached, and fails when a client broke the protocol.
int main(int argc, char **argv)
{
    testserver::Options options;
    options.record = false;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if (option == "-zlib") {
            options.zlib = true;
        } else if (option == "-seconds" && i + 1 < argc) {
            options.lifetime = std::chrono::seconds(std::atoi(argv[++i]));
        } else if (option == "-connections" && i + 1 < argc) {
            options.maxConnections = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::cerr << "Usage: quarvelTestServer [-zlib] [-seconds 60] [-connections 1000]\n";
            return 2;
        }
    }

    testserver::TestServer server(options);
    std::cout << server.port() << std::endl;
    server.waitUntilStopped();
    for (const std::string &violation : server.violations())
        std::cerr << "[server] protocol violation: " << violation << '\n';
    return server.violations().empty() ? 0 : 1;
}
