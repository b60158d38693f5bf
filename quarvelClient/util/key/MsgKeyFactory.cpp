#include "quarvelClient/util/key/MsgKeyFactory.h"

#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/parser/Sax2Parser.h"
#include "quarvelClient/util/thread/Lock.h"

#include <algorithm>

namespace org::quarvel::util::key {

MsgKeyFactory::MsgKeyFactory(Global &global) : XmlHandlerBase(global), msgKeyData_(global) {}

MsgKeyData MsgKeyFactory::readObject(const std::string &xmlKey)
{
    thread::Lock lock(parseMutex_);
    reset();
    init(xmlKey.empty() ? "<key/>" : xmlKey);
    msgKeyData_.getOid(); // generates one if there is none
    return msgKeyData_;
}

void MsgKeyFactory::reset()
{
    msgKeyData_ = MsgKeyData(global_);
    inKey_ = false;
    clientTags_.clear();
    clientTagsDepth_ = 0;
}

void MsgKeyFactory::startElement(const std::string &name, const parser::AttributeMap &attrs)
{
    logStartElement("MsgKeyFactory", name, attrs);
    if (inKey_)
        startClientTag(name, attrs);
    else if (name == "key")
        startKey(attrs);
    clearCharacters();
}

void MsgKeyFactory::startKey(const parser::AttributeMap &attrs)
{
    reset();
    inKey_ = true;
    parser::AttributeMap namespaces;
    std::size_t written = 1; // the oid, which the writer adds when there is none
    for (const auto &[name, value] : attrs) {
        const bool optional =
            name == "contentMime" || name == "contentMimeExtended" || name == "domain";
        written += optional && !value.empty();
        if (name == "oid")
            msgKeyData_.setOid(value);
        else if (name == "contentMime")
            msgKeyData_.setContentMime(value);
        else if (name == "contentMimeExtended")
            msgKeyData_.setContentMimeExtended(value);
        else if (name == "domain")
            msgKeyData_.setDomain(value);
        else if (name == "xmlns" || name.rfind("xmlns:", 0) == 0)
            namespaces.emplace(name, value);
    }
    // What is read must read again once written.
    written += namespaces.size();
    constexpr auto most = static_cast<std::size_t>(parser::Sax2Parser::MAX_ATTRIBUTES);
    if (written > most)
        throw QuarvelException(USER_ILLEGAL_ARGUMENT, "MsgKeyFactory",
                               "The key would be written with " + std::to_string(written) +
                                   " attributes, more than the " + std::to_string(most) +
                                   " of an element");
    msgKeyData_.setNamespaces(namespaces);
}

void MsgKeyFactory::startClientTag(const std::string &name, const parser::AttributeMap &attrs)
{
    addClientTagsLine(++clientTagsDepth_, getStartElementAsString(name, attrs));
}

void MsgKeyFactory::endElement(const std::string &name)
{
    if (clientTagsDepth_ > 0) {
        const std::string text = characterBuffer_.markup();
        if (!text.empty())
            addClientTagsLine(clientTagsDepth_ + 1, text);
        addClientTagsLine(clientTagsDepth_--, "</" + name + ">");
    } else if (inKey_) {
        inKey_ = false;
        msgKeyData_.setClientTags(clientTags_);
    }
    clearCharacters();
}

void MsgKeyFactory::addClientTagsLine(std::size_t depth, const std::string &line)
{
    // Deeper lines are indented as the fourth level: an empty element, the least text there is for
    // two lines, then costs about what escaping a quote does, whatever its depth.
    constexpr std::size_t deepestIndented = 4;
    clientTags_.append(2 * std::min(depth, deepestIndented), ' ').append(line) += '\n';
}

} // namespace org::quarvel::util::key
