/*
 * Holds the current log factory and forwards initialize() to it; a factory set later is not
 * initialized here, so its owner has to see to that.
 */
#include "quarvelClient/util/LogManager.h"

#include "quarvelClient/util/DefaultLogFactory.h"

namespace org::quarvel::util {

LogManager::LogManager() : factory_(std::make_unique<DefaultLogFactory>()) {}

LogManager::~LogManager() = default;

void LogManager::initialize(const Property::MapType &properties)
{
    factory_->initialize(properties);
}

I_LogFactory &LogManager::getLogFactory(const std::string &)
{
    return *factory_;
}

void LogManager::setLogFactory(const std::string &, I_LogFactory *factory)
{
    // Resetting to the factory already held would delete it and keep the dangling pointer.
    if (factory != factory_.get())
        factory_.reset(factory ? factory : new DefaultLogFactory);
}

} // namespace org::quarvel::util
