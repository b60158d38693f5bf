#include "quarvelClient/util/thread/MutexClass.h"

#include "quarvelClient/util/thread/MutexImpl.h"

namespace org::quarvel::util::thread {

MutexClass::MutexClass(bool) : impl_(std::make_unique<MutexImpl>()) {}

MutexClass::~MutexClass() = default;

} // namespace org::quarvel::util::thread
