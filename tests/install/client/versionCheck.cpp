// Compiles only when both version headers name the version of the package that CMake found.
#include <quarvelClient/version.h>
#include <quarvelClientC/version.h>

static_assert(QUARVEL_CXX_VERSION_MAJOR == PACKAGE_MAJOR &&
              QUARVEL_CXX_VERSION_MINOR == PACKAGE_MINOR &&
              QUARVEL_CXX_VERSION_PATCH == PACKAGE_PATCH);
static_assert(QUARVEL_C_VERSION_MAJOR == PACKAGE_MAJOR &&
              QUARVEL_C_VERSION_MINOR == PACKAGE_MINOR && QUARVEL_C_VERSION_PATCH == PACKAGE_PATCH);
