#pragma once

#include "quarvelClient/util/I_LogFactory.h"
#include "quarvelClient/util/Log4cplusLog.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <map>
#include <string>

namespace org::quarvel::util {

/// Configures log4cplus and makes loggers that write to it.
class Log4cplusFactory : public I_LogFactory {
public:
    /// Shuts log4cplus down for the whole process.
    ~Log4cplusFactory() override;

    /// Configures log4cplus from its configuration file, with the properties set over it.
    void initialize(const Property::MapType &properties) override;
    I_Log &getLog(const std::string &name = "") override;
    /// Not supported: the logger stays.
    void releaseLog(const std::string &name = "") override;

private:
    std::map<std::string, Log4cplusLog> logs_;
    thread::MutexClass mutex_;
};

} // namespace org::quarvel::util
