#pragma once

// The one way to include omnithread. It defines many unprefixed macros, so no installed header
// may do so. Subclasses get the POSIX handles, which a wait on the monotonic clock needs.
#define OMNI_THREAD_EXPOSE protected
#include <omnithread.h>
