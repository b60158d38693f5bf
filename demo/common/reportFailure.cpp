/*
 * Prints a caught failure by throwing the exception_ptr again inside a try, so that catch clauses
 * can sort it by type, with the XML of an INTERNAL_UNKNOWN exception for kinds they do not know.
 */
#include "demo/common/reportFailure.h"

#include "quarvelClient/util/ErrorCode.h"
#include "quarvelClient/util/QuarvelException.h"

#include <iostream>
#include <stdexcept>
#include <string>

namespace org::quarvel::demo {

static std::string unknownFailure()
{
    return util::QuarvelException(util::INTERNAL_UNKNOWN, "main", "main thread").toXml();
}

void reportFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const util::QuarvelException &e) {
        std::cout << e.toXml() << std::endl;
    } catch (const std::bad_exception &e) {
        // This clause has to precede the one for std::exception, the base class, which would catch
        // it too.
        std::cout << "bad_exception: " << e.what() << std::endl;
    } catch (const std::exception &e) {
        std::cout << " exception: " << e.what() << std::endl;
    } catch (const std::string &text) {
        std::cout << "string: " << text << std::endl;
    } catch (const char *text) {
        // A thrown null pointer prints as empty text.
        std::cout << "char* :  " << (text ? text : "") << std::endl;
    } catch (...) {
        std::cout << "unknown exception occured" << std::endl;
        std::cout << unknownFailure() << std::endl;
    }
}

void reportCleanupFailure()
{
    std::cout << "unknown exception occured in fini()" << std::endl;
    std::cout << unknownFailure() << std::endl;
}

} // namespace org::quarvel::demo
