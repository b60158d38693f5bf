#include "quarvelClient/util/SessionName.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/StringStripper.h"
#include "quarvelClient/util/XmlEscape.h"
#include "quarvelClient/util/lexical_cast.h"

namespace org::quarvel::util {

[[noreturn]] static void refuse(const std::string &reason)
{
    throw QuarvelException(USER_ILLEGAL_ARGUMENT, "SessionName::setAbsoluteName", reason);
}

SessionName::SessionName(Global &global, const std::string &absoluteName)
{
    initialize(global, absoluteName, "");
}

SessionName::SessionName(Global &global, const std::string &defaultUserName, long pubSessionId)
    : pubSessionId_(pubSessionId)
{
    initialize(global, "", defaultUserName);
}

void SessionName::initialize(Global &global, const std::string &absoluteName,
                             const std::string &defaultUserName)
{
    Property &properties = global.getProperty();
    useSessionMarker_ = properties.getBoolProperty("quarvel/useSessionMarker", false);

    const std::string name =
        absoluteName.empty() ? properties.getProperty("session.name") : absoluteName;
    if (!name.empty()) {
        setAbsoluteName(name);
        return;
    }
    clusterNodeId_ = properties.getProperty("session.clusterNodeId");
    subjectId_ = defaultUserName.empty() ? properties.getStringProperty("user.name", "guest")
                                         : defaultUserName;
}

void SessionName::setAbsoluteName(const std::string &name)
{
    if (name.empty())
        refuse("the absolute name is empty");
    const std::vector<std::string> pieces = StringStripper("/").strip(name);
    const std::string notAllowed = "'" + name + "' is not allowed";
    const bool absolute = name.front() == '/';

    std::size_t subjectAt = 0;
    if (absolute) {
        subjectAt = 4; // after "", "node", the node id and "client"
        if (pieces.size() <= subjectAt)
            refuse("the absolute name " + notAllowed);
        if (pieces[1] != "node")
            refuse("the absolute name " + notAllowed + ". It should start with '/node'");
        if (pieces[3] != "client")
            refuse("the absolute name " + notAllowed + ". '/client' is missing");
    } else if (pieces[0] == "client" && ++subjectAt == pieces.size()) {
        refuse("there is no relative name information: " + notAllowed);
    }

    long id = 0;
    if (std::size_t idAt = subjectAt + 1; idAt < pieces.size()) {
        if (pieces[idAt] == "session" && ++idAt == pieces.size())
            refuse("there is no relative session number given: " + notAllowed);
        id = lexical_cast<long>(pieces[idAt]);
    }

    if (absolute)
        clusterNodeId_ = pieces[2];
    subjectId_ = pieces[subjectAt];
    pubSessionId_ = id;
}

std::string SessionName::getRelativeName() const
{
    std::string name = "client/" + subjectId_;
    if (pubSessionId_ != 0)
        name += (useSessionMarker_ ? "/session/" : "/") + std::to_string(pubSessionId_);
    return name;
}

std::string SessionName::getAbsoluteName() const
{
    return clusterNodeId_.empty() ? getRelativeName()
                                  : "/node/" + clusterNodeId_ + "/" + getRelativeName();
}

std::string SessionName::toXml(const std::string &extraOffset) const
{
    return Constants::OFFSET + extraOffset + "<session name='" +
           XmlEscape::attribute(getAbsoluteName()) + "'/>\n";
}

} // namespace org::quarvel::util
