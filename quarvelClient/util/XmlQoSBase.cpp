/*
 * Tracks in inQos_ whether the parser stands inside the qos element. A derived reader that
 * overrides the element methods calls the Base variants first and handles the element itself when
 * they return false.
 */
#include "quarvelClient/util/XmlQoSBase.h"

#include "quarvelClient/util/I_Log.h"

namespace org::quarvel::util {

XmlQoSBase::XmlQoSBase(Global &global) : XmlHandlerBase(global)
{
    if (log_.call())
        log_.trace("XmlQoSBase", "Creating new XmlQoSBase");
}

void XmlQoSBase::startDocument()
{
    XmlHandlerBase::startDocument();
    // A parse that broke off inside qos would otherwise leave the flag set for the next document.
    inQos_ = false;
}

void XmlQoSBase::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    startElementBase(name, attrs);
}

void XmlQoSBase::endElement(const std::string &name)
{
    endElementBase(name);
}

bool XmlQoSBase::startElementBase(const std::string &name, const parser::AttributeMap &)
{
    if (name != "qos")
        return false;
    inQos_ = true;
    return true;
}

bool XmlQoSBase::endElementBase(const std::string &name)
{
    if (name != "qos")
        return false;
    inQos_ = false;
    clearCharacters();
    return true;
}

} // namespace org::quarvel::util
