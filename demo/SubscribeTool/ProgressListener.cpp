#include "demo/SubscribeTool/ProgressListener.h"

#include "demo/SubscribeTool/SubscribeTool.h"
#include "quarvelClient/util/lexical_cast.h"

namespace org::quarvel::demo {

using util::lexical_cast;

void ProgressListener::progress(const std::string &name, unsigned long currBytesRead,
                                unsigned long nbytes)
{
    owner_->getLog().info("SubscribeTool",
                          name + "Progress of incoming message is currBytesRead=" +
                              lexical_cast<std::string, unsigned long>(currBytesRead) +
                              " nbytes=" + lexical_cast<std::string, unsigned long>(nbytes));
}

} // namespace org::quarvel::demo
