#include "quarvelClient/util/ReferenceCounterBase.h"

namespace org::quarvel::util {

ReferenceCounterBase::~ReferenceCounterBase() = default;

void ReferenceCounterBase::addReference() const
{
    count_.fetch_add(1, std::memory_order_relaxed);
}

void ReferenceCounterBase::removeReference() const
{
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace org::quarvel::util
