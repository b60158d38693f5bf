#include "quarvelClient/util/key/MsgKeyFactory.h"

#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/parser/Sax2Parser.h"
#include "quarvelClient/util/thread/Lock.h"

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
    for (const auto &[name, value] : attrs) {
        if (name == "oid")
            msgKeyData_.setOid(value);
        else if (name == "contentMime")
            msgKeyData_.setContentMime(value);
        else if (name == "contentMimeExtended")
            msgKeyData_.setContentMimeExtended(value);
        else if (name == "domain")
            msgKeyData_.setDomain(value);
        else if (name.rfind("xmlns:", 0) == 0)
            namespaces.emplace(name, value);
    }
    // The key is written with its oid, which must find room among the attributes it can carry.
    if (namespaces.size() >= static_cast<std::size_t>(parser::Sax2Parser::MAX_ATTRIBUTES))
        throw QuarvelException(USER_ILLEGAL_ARGUMENT, "MsgKeyFactory",
                               "A key declares more than " +
                                   std::to_string(parser::Sax2Parser::MAX_ATTRIBUTES - 1) +
                                   " prefixes");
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
    clientTags_.append(2 * depth, ' ').append(line) += '\n';
}

} // namespace org::quarvel::util::key
