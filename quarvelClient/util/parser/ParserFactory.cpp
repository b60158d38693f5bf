/*
 * Starts Xerces-C under one process-wide mutex and hands out Sax2Parser objects. getFactory()
 * creates the instance on first use and registers it with the lifetime manager. createParser()
 * runs initialize() first, so no parser is built here before the library has started. The
 * destructor drops the pooled readers and then shuts the library down.
 */
#include "quarvelClient/util/parser/ParserFactory.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Object_Lifetime_Manager.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/parser/QuarvelPanicHandler.h"
#include "quarvelClient/util/parser/Sax2Parser.h"
#include "quarvelClient/util/thread/Lock.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

namespace org::quarvel::util::parser {

namespace {

constexpr const char *ME = "ParserFactory";

/// Never destroyed: the lifetime manager may delete the factory during static destruction.
thread::MutexClass &factoryMutex()
{
    static auto *mutex = new thread::MutexClass;
    return *mutex;
}

/// Narrows by hand, because no transcoder is available when the library failed to start.
std::string messageOf(const xercesc::XMLException &e)
{
    std::string text;
    // A character beyond ASCII becomes "?", and a null message gives an empty text.
    for (const XMLCh *c = e.getMessage(); c && *c; ++c)
        text += *c < 0x80 ? static_cast<char>(*c) : '?';
    return text;
}

[[noreturn]] void failInitialization(const std::string &what, const std::string &message)
{
    throw QuarvelException(INTERNAL_UNKNOWN, ME,
                           what + " initialization. Exception message is: " + message);
}

} // namespace

ParserFactory *ParserFactory::factory_ = nullptr;

ParserFactory &ParserFactory::getFactory()
{
    thread::Lock lock(factoryMutex());
    if (!factory_) {
        factory_ = new ParserFactory;
        Object_Lifetime_Manager::instance()->registerManagedObject("QV_ParserFactory", factory_);
    }
    return *factory_;
}

ParserFactory::~ParserFactory()
{
    thread::Lock lock(factoryMutex());
    // The idle readers are objects of the library, so they must go before Terminate().
    Sax2Parser::releaseIdleReaders();
    if (isInitialized_)
        xercesc::XMLPlatformUtils::Terminate();
    // Lets a later getFactory() create a new instance instead of returning a dangling pointer.
    factory_ = nullptr;
}

std::string ParserFactory::getLocale(Global &global)
{
    return global.getProperty().getStringProperty("quarvel/locale", "de_DE.iso-8859-1", true);
}

void ParserFactory::initialize(Global &global)
{
    // Not deleted, because the library keeps the pointer after Initialize() returns.
    static auto *panicHandler = new QuarvelPanicHandler;

    thread::Lock lock(factoryMutex());
    if (isInitialized_)
        return;
    try {
        xercesc::XMLPlatformUtils::Initialize(getLocale(global).c_str(), nullptr, panicHandler);
    } catch (const QuarvelException &) {
        throw;
    } catch (const xercesc::XMLException &e) {
        failInitialization("XMLPlatformUtils::Initialize() - XMLException during", messageOf(e));
    } catch (const std::exception &e) {
        failInitialization("XMLPlatformUtils::Initialize() - std::exception during", e.what());
    }
    // Reached after a success alone: a failed start is tried again by the next call, and the
    // destructor then skips Terminate().
    isInitialized_ = true;
}

I_Parser *ParserFactory::createParser(Global &global, XmlHandlerBase *handler)
{
    initialize(global);
    try {
        return new Sax2Parser(global, handler);
    } catch (const QuarvelException &) {
        // An encoding that the library does not know arrives here as USER_CONFIGURATION and keeps
        // that code.
        throw;
    } catch (const xercesc::XMLException &e) {
        failInitialization("Sax2Parser(): error during SAX parser", messageOf(e));
    } catch (const std::exception &e) {
        failInitialization("Sax2Parser() - std::exception during", e.what());
    }
}

} // namespace org::quarvel::util::parser
