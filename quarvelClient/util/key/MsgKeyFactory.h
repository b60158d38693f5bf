#pragma once

#include "quarvelClient/util/key/MsgKeyData.h"
#include "quarvelClient/util/parser/XmlHandlerBase.h"

namespace org::quarvel::util::key {

/// Reads message keys. One reader may be shared by several threads.
class MsgKeyFactory : public parser::XmlHandlerBase {
public:
    explicit MsgKeyFactory(Global &global);

    /// A key without an oid, an empty text and a text without a key get a generated oid. The
    /// client tags come back re-indented, two blanks a level down to the fourth, and deeper levels
    /// as the fourth; of mixed content only the text before an end tag is kept.
    /// The key's namespace declarations stay with the key (MsgKeyData::getNamespaces()). A key
    /// that would be written with more attributes than an element may hold, its oid included, is
    /// refused.
    MsgKeyData readObject(const std::string &xmlKey);

    void startElement(const std::string &name, const parser::AttributeMap &attrs) override;
    void endElement(const std::string &name) override;

private:
    void reset();
    void startKey(const parser::AttributeMap &attrs);
    void startClientTag(const std::string &name, const parser::AttributeMap &attrs);
    void addClientTagsLine(std::size_t depth, const std::string &line);

    MsgKeyData msgKeyData_;
    bool inKey_ = false;
    std::string clientTags_;
    std::size_t clientTagsDepth_ = 0;
};

} // namespace org::quarvel::util::key
