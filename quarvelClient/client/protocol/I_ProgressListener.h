#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::client::protocol {

/// Told how much of an incoming message has arrived. progress runs on the C library's callback
/// thread: it must return quickly and must not call into the driver.
class QUARVEL_CXX_API I_ProgressListener {
public:
    I_ProgressListener() = default;
    I_ProgressListener(const I_ProgressListener &) = default;
    I_ProgressListener &operator=(const I_ProgressListener &) = default;
    virtual ~I_ProgressListener() = default;

    virtual void progress(const std::string &name, unsigned long currBytesRead,
                          unsigned long nbytes) = 0;
};

} // namespace org::quarvel::client::protocol
