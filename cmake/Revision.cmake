# Sets QUARVEL_REVISION to the checked-out commit, or to "" outside a git checkout.
set(QUARVEL_REVISION "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE QUARVEL_REVISION
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
