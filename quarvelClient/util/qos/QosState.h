#pragma once

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/cxxApi.h"

#include <cstdint>
#include <string>

namespace org::quarvel::util::qos {

/// What the server says about a message or a request: its state, when it arrived and whether it
/// is stored persistently.
class QUARVEL_CXX_API QosState {
public:
    std::string getState() const { return state_; }
    void setState(const std::string &state) { state_ = state; }
    std::string getStateInfo() const { return stateInfo_; }
    void setStateInfo(const std::string &stateInfo) { stateInfo_ = stateInfo; }
    bool isOk() const { return state_ == Constants::STATE_OK; }
    bool isErased() const { return state_ == Constants::STATE_ERASED; }
    bool isTimeout() const { return state_ == Constants::STATE_TIMEOUT; }
    bool isForwardError() const { return state_ == Constants::STATE_FORWARD_ERROR; }

    /// Nanoseconds since 1970; 0 when not set.
    std::int64_t getRcvTimestamp() const { return rcvTimestamp_; }
    void setRcvTimestamp(std::int64_t nanos) { rcvTimestamp_ = nanos; }
    /// Sets the time stamp to now.
    void touchRcvTimestamp();

    bool isPersistent() const { return persistent_; }
    void setPersistent(bool persistent) { persistent_ = persistent; }

protected:
    /// Appends the state element, without indentation.
    void stateToXml(std::string &out) const;

private:
    std::string state_ = Constants::STATE_OK;
    std::string stateInfo_;
    std::int64_t rcvTimestamp_ = 0;
    bool persistent_ = false;
};

} // namespace org::quarvel::util::qos
