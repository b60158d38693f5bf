#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <string>

namespace org::quarvel::util {
class Global;
}

namespace org::quarvel::authentication {

/// The login credentials, and the server plug-in that checks them.
class QUARVEL_CXX_API SecurityQos {
public:
    /// An empty user is taken from the session name settings, an empty password from the property
    /// "passwd". The plug-in is given as "type,version"; the property
    /// "Security.Client.DefaultPlugin" overrides it.
    explicit SecurityQos(util::Global &global, const std::string &user = "",
                         const std::string &password = "", const std::string &plugin = "");

    std::string getPluginType() const { return type_; }
    std::string getPluginVersion() const { return version_; }
    void setUserId(const std::string &user) { user_ = user; }
    std::string getUserId() const { return user_; }
    void setCredential(const std::string &password) { passwd_ = password; }
    /// Always empty: the password is not handed out.
    std::string getCredential() const { return ""; }

    /// Holds the password, so it is not for the log.
    std::string toXml(const std::string &extraOffset = "") const;

private:
    friend class SecurityQosFactory;

    std::string type_;
    std::string version_;
    std::string user_;
    std::string passwd_;
};

} // namespace org::quarvel::authentication
