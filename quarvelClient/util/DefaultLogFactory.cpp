#include "quarvelClient/util/DefaultLogFactory.h"

#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/thread/Lock.h"

#include <iostream>

namespace org::quarvel::util {

I_Log &DefaultLogFactory::getLog(const std::string &name)
{
    {
        thread::Lock lock(mutex_);
        if (const auto found = logs_.find(name); found != logs_.end())
            return *found->second.log;
    }
    // Built unlocked, since this may create the default Global; of two racing loggers one stays.
    Entry entry;
    entry.properties = Global::getInstance().shareProperty();
    entry.log = std::make_unique<Log>(*entry.properties, 0, nullptr, name);
    entry.log->initialize();

    thread::Lock lock(mutex_);
    return *logs_.try_emplace(name, std::move(entry)).first->second.log;
}

void DefaultLogFactory::releaseLog(const std::string &name)
{
    std::cerr << "LogManager releaseLog(" + name + ") is not implemented -> throwing exception\n";
}

} // namespace org::quarvel::util
