#pragma once

#include "quarvelClient/util/FixedRef.h"
#include "quarvelClient/util/ReferenceHolder.h"
#include "quarvelClient/util/SessionName.h"
#include "quarvelClient/util/cxxApi.h"

namespace org::quarvel::util {

/// The session name inside a value class. It is handed out by reference count, but a copy of the
/// owner gets a name of its own, so that renaming one does not rename the other.
class QUARVEL_CXX_API OwnSessionName {
public:
    /// An empty name is taken from the properties.
    OwnSessionName(Global &global, const std::string &absoluteName)
        : global_(global), name_(new SessionName(global, absoluteName))
    {
    }
    OwnSessionName(Global &global, const std::string &defaultUserName, long pubSessionId)
        : global_(global), name_(new SessionName(global, defaultUserName, pubSessionId))
    {
    }
    OwnSessionName(const OwnSessionName &other)
        : OwnSessionName(*other.global_, other->getAbsoluteName())
    {
    }
    OwnSessionName &operator=(const OwnSessionName &other)
    {
        if (this != &other)
            name_ = OwnSessionName(*global_, other->getAbsoluteName()).name_;
        return *this;
    }

    /// Shares the given name; an empty holder brings back the configured one.
    void share(const SessionNameRef &name)
    {
        name_ = name.isNull() ? OwnSessionName(*global_, "").name_ : name;
    }
    SessionNameRef holder() const { return name_; }
    SessionName *operator->() const { return name_.getElement(); }

private:
    FixedRef<Global> global_;
    SessionNameRef name_;
};

} // namespace org::quarvel::util
