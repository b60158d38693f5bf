/*
 * Reads a securityService text in two passes. The first rewrites credentials found in CDATA as
 * ordinary escaped elements, the second lets the XML parser call startElement and endElement,
 * which fill securityQos_. That member and the character buffer are shared by successive calls, so
 * parse holds parseMutex_ from the reset to the copy it returns.
 */
#include "quarvelClient/authentication/SecurityQosFactory.h"

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/parser/XmlText.h"
#include "quarvelClient/util/thread/Lock.h"

namespace org::quarvel::authentication {

using namespace util;

namespace {

constexpr auto npos = std::string::npos;

/// Escapes what stands between the first start tag and the last end tag of that name.
void escapeContent(std::string &text, const std::string &name)
{
    // The last end tag counts, so a password that contains its own end tag stays whole. A start
    // tag with attributes is not matched, and the text then stays as it is.
    const auto start = text.find("<" + name + ">");
    const auto end = text.rfind("</" + name + ">");
    if (start == npos || end == npos || end < start)
        return;
    // The 2 stands for the angle brackets: the start tag of user is 4 + 2 = 6 characters long.
    const auto begin = start + name.size() + 2;
    text.replace(begin, end - begin, XmlEscape::text(text.substr(begin, end - begin)));
}

/// Cuts the adjacent CDATA sections off the front of rest and returns their joined content. A CR
/// travels as a reference between two sections.
std::string takeSections(std::string_view &rest)
{
    constexpr std::string_view cr = "&#13;";
    std::string content;
    // A section with a, the reference and a section with b give a, CR, b.
    while (rest.substr(0, xml::CDATA_START.size()) == xml::CDATA_START) {
        rest.remove_prefix(xml::CDATA_START.size());
        const auto end = rest.find(xml::CDATA_END);
        content += rest.substr(0, end);
        // A section without an end takes the whole rest.
        rest.remove_prefix(end == npos ? rest.size() : end + xml::CDATA_END.size());
        for (; rest.substr(0, cr.size()) == cr; rest.remove_prefix(cr.size()))
            content += '\r';
    }
    return content;
}

/// Turns the user and passwd elements inside CDATA into ordinary children of their parent.
std::string unwrapCredentials(std::string_view rest)
{
    std::string out;
    for (auto at = rest.find(xml::CDATA_START); at != npos; at = rest.find(xml::CDATA_START)) {
        out += rest.substr(0, at);
        rest.remove_prefix(at);
        std::string content = takeSections(rest);
        if (content.find("<user") == npos && content.find("<passwd") == npos) {
            out += XmlEscape::text(content);
            continue;
        }
        // The password goes first: an end tag of user inside it is then escaped and cannot be
        // taken for the end of the user name.
        escapeContent(content, "passwd");
        escapeContent(content, "user");
        out += content;
    }
    return out.append(rest);
}

} // namespace

SecurityQosFactory::SecurityQosFactory(Global &global)
    : XmlHandlerBase(global), securityQos_(global)
{
    if (log_.call())
        log_.call("SecurityQosFactory-simple", "first constructor");
}

SecurityQos SecurityQosFactory::parse(const std::string &xmlSecurity)
{
    thread::Lock lock(parseMutex_);
    // Clears what an earlier call left and sets the configured defaults.
    securityQos_ = SecurityQos(global_);
    init(unwrapCredentials(xmlSecurity));
    return securityQos_;
}

void SecurityQosFactory::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    if (name == "securityService") {
        getStringAttr(attrs, "type", securityQos_.type_);
        getStringAttr(attrs, "version", securityQos_.version_);
    } else if (name == "user" || name == "passwd") {
        // Drops text collected before this element, such as white space between tags.
        clearCharacters();
    }
}

void SecurityQosFactory::endElement(const std::string &name)
{
    if (name == "user")
        securityQos_.setUserId(characterBuffer_.text());
    else if (name == "passwd")
        securityQos_.setCredential(characterBuffer_.text());
    else
        return;
    clearCharacters();
}

} // namespace org::quarvel::authentication
