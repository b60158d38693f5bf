# cmake -DBUILD=<build dir> -DTREE=<dir> -P installTree.cmake: installs the build into an empty TREE,
# so that nothing of an earlier install is left in it.
file(REMOVE_RECURSE ${TREE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${TREE}
                COMMAND_ERROR_IS_FATAL ANY)
