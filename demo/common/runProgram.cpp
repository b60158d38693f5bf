/*
 * Runs a program's body between the start and the end of the lifetime manager and turns exceptions
 * into printed text and exit code 1. The body gets the Global named default, already initialized
 * from the command line. Clean-up follows in a try of its own, also after a body that threw.
 */
#include "demo/common/runProgram.h"

#include "quarvelClient/util/ErrorCode.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/QuarvelException.h"

#include <iostream>
#include <stdexcept>
#include <string>

namespace org::quarvel::demo {

static std::string unknownFailure()
{
    return util::QuarvelException(util::INTERNAL_UNKNOWN, "main", "main thread").toXml();
}

static void reportFailure()
{
    try {
        // Throws the current exception again, so this function may run only inside a catch clause;
        // elsewhere a bare throw ends the program.
        throw;
    } catch (const util::QuarvelException &e) {
        std::cout << e.toXml() << std::endl;
    } catch (const std::bad_exception &e) {
        std::cout << "bad_exception: " << e.what() << std::endl;
    } catch (const std::exception &e) {
        std::cout << " exception: " << e.what() << std::endl;
    } catch (const std::string &text) {
        std::cout << "string: " << text << std::endl;
    } catch (const char *text) {
        std::cout << "char* :  " << (text ? text : "") << std::endl;
    } catch (...) {
        std::cout << "unknown exception occured" << std::endl;
        std::cout << unknownFailure() << std::endl;
    }
}

int runProgram(int argc, char **argv, const std::function<int(util::Global &)> &body)
{
    int exitCode = 1;
    try {
        util::Object_Lifetime_Manager::init();
        util::Global &global = util::Global::getInstance("default");
        global.initialize(argc, argv);
        exitCode = body(global);
    } catch (...) {
        reportFailure();
        exitCode = 1;
    }
    try {
        util::Object_Lifetime_Manager::fini();
    } catch (...) {
        std::cout << "unknown exception occured in fini()" << std::endl;
        std::cout << unknownFailure() << std::endl;
        // A body that returned 0 still ends in 1 when the clean-up fails.
        exitCode = 1;
    }
    return exitCode;
}

} // namespace org::quarvel::demo
