/*
 * Collects the login data from arguments and properties and writes them as a securityService
 * element. The constructor settles plug-in, user and password, so toXml only formats what is
 * stored. User and password go into CDATA, the plug-in's type and version into attributes.
 */
#include "quarvelClient/authentication/SecurityQos.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/SessionName.h"
#include "quarvelClient/util/StringStripper.h"
#include "quarvelClient/util/parser/XmlText.h"

namespace org::quarvel::authentication {

using namespace util;

SecurityQos::SecurityQos(Global &global, const std::string &user, const std::string &password,
                         const std::string &plugin)
    : type_(Constants::DEFAULT_SECURITYPLUGIN_TYPE),
      version_(Constants::DEFAULT_SECURITYPLUGIN_VERSION),
      user_(user.empty() ? SessionName(global, "").getSubjectId() : user), passwd_(password)
{
    Property &property = global.getProperty();
    const auto pieces = StringStripper(",").strip(
        property.getStringProperty("Security.Client.DefaultPlugin", plugin, true));
    // "gui,1.0" sets type gui and version 1.0; a text that does not split into two pieces leaves
    // the default type and version.
    if (pieces.size() == 2) {
        type_ = pieces[0];
        version_ = pieces[1];
    }
    // A password given by the caller wins; the property is asked only for an empty one.
    if (passwd_.empty())
        passwd_ = property.getStringProperty("passwd", "", true);

    I_Log &log = global.getLog("org.quarvel.authentication");
    // The trace names plug-in and user but not the password.
    if (log.trace())
        log.trace("SecurityQos",
                  "constructor: type=" + type_ + " and version=" + version_ + " userId=" + user_);
}

std::string SecurityQos::toXml(const std::string &extraOffset) const
{
    const std::string offset = Constants::OFFSET + extraOffset;
    const std::string inner = offset + Constants::INDENT;
    // What stands in the CDATA section is the plug-in's business and travels unescaped.
    const std::string credentials =
        inner + "<user>" + user_ + "</user>" + inner + "<passwd>" + passwd_ + "</passwd>" + inner;
    return offset + "<securityService" + xml::attribute("type", type_, '"') +
           xml::attribute("version", version_, '"') + ">" + inner + XmlEscape::cdata(credentials) +
           offset + "</securityService>";
}

} // namespace org::quarvel::authentication
