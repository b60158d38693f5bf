#pragma once

#include "quarvelClient/util/I_LogFactory.h"
#include "quarvelClient/util/Log.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <map>
#include <memory>
#include <string>

namespace org::quarvel::util {

/// Makes console loggers. They read the default Global's properties, whoever owns the factory.
class DefaultLogFactory : public I_LogFactory {
public:
    I_Log &getLog(const std::string &name = "") override;
    /// Not supported: the logger stays.
    void releaseLog(const std::string &name = "") override;

private:
    struct Entry {
        std::shared_ptr<Property> properties; // the logger may outlive the default Global
        std::unique_ptr<Log> log;
    };

    std::map<std::string, Entry> logs_;
    thread::MutexClass mutex_;
};

} // namespace org::quarvel::util
