#pragma once

#include "quarvelClient/util/ReferenceHolder.h"
#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {

class Global;

/// The name of a login session: [/node/<node id>/]client/<subject>[[/session]/<public id>].
class QUARVEL_CXX_API SessionName : public ReferenceCounterBase {
public:
    /// An empty name is taken from the properties: "session.name", or else
    /// "session.clusterNodeId" and "user.name".
    explicit SessionName(Global &global, const std::string &absoluteName = "");
    /// The user name and the id count only when no "session.name" is configured.
    SessionName(Global &global, const std::string &defaultUserName, long pubSessionId);

    /// Takes an absolute or a relative name ("client/" is optional); a relative one keeps the
    /// node id. Throws QuarvelException, or bad_lexical_cast for an id that is no number, and
    /// then changes nothing.
    void setAbsoluteName(const std::string &name);
    std::string getRelativeName() const;
    /// The relative name when there is no node id.
    std::string getAbsoluteName() const;

    std::string getClusterNodeId() const { return clusterNodeId_; }
    void setClusterNodeId(const std::string &clusterNodeId) { clusterNodeId_ = clusterNodeId; }
    std::string getSubjectId() const { return subjectId_; }
    void setSubjectId(const std::string &subjectId) { subjectId_ = subjectId; }
    /// 0 means none.
    long getPubSessionId() const { return pubSessionId_; }
    void setPubSessionId(long pubSessionId) { pubSessionId_ = pubSessionId; }
    /// Whether names are written with "session" before the id; both forms are always read.
    bool useSessionMarker() const { return useSessionMarker_; }

    std::string toXml(const std::string &extraOffset = "") const;

private:
    void initialize(Global &global, const std::string &absoluteName,
                    const std::string &defaultUserName);

    std::string clusterNodeId_;
    std::string subjectId_;
    long pubSessionId_ = 0;
    bool useSessionMarker_ = false;
};

using SessionNameRef = ReferenceHolder<SessionName>;

} // namespace org::quarvel::util
