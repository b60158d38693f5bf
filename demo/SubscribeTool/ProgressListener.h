#pragma once

#include "quarvelClient/client/protocol/I_ProgressListener.h"

namespace org::quarvel::demo {

class SubscribeTool;

/// Logs how much of an incoming message has arrived, on the subscriber's log.
class ProgressListener : public client::protocol::I_ProgressListener {
public:
    /// The subscriber is not owned and must outlive the registration.
    explicit ProgressListener(SubscribeTool &owner) : owner_(&owner) {}
    ~ProgressListener() override = default;

    void progress(const std::string &name, unsigned long currBytesRead,
                  unsigned long nbytes) override;

private:
    SubscribeTool *owner_;
};

} // namespace org::quarvel::demo
