# The CMake package "quarvel" and a pkg-config file per library, for programs built against an
# installed kit.
include(CMakePackageConfigHelpers)

set(packageDir ${CMAKE_INSTALL_LIBDIR}/cmake/quarvel)
install(EXPORT quarvelTargets NAMESPACE quarvel:: DESTINATION ${packageDir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quarvelConfig.cmake.in
    ${PROJECT_BINARY_DIR}/quarvelConfig.cmake INSTALL_DESTINATION ${packageDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quarvelConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quarvelConfig.cmake
              ${PROJECT_BINARY_DIR}/quarvelConfigVersion.cmake
        DESTINATION ${packageDir})

# The .pc files find the tree from where they lie, so that it works under any --prefix.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
    set(pcPrefix ${CMAKE_INSTALL_PREFIX})
    set(pcLibdir ${CMAKE_INSTALL_LIBDIR})
else()
    file(RELATIVE_PATH up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
    string(REGEX REPLACE "/$" "" up ${up})
    set(pcPrefix "\${pcfiledir}/${up}")
    set(pcLibdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
    set(pcIncludedir ${CMAKE_INSTALL_INCLUDEDIR})
else()
    set(pcIncludedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
foreach(library quarvelClientC quarvelQueueC quarvelClient)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${library}.pc.in ${PROJECT_BINARY_DIR}/${library}.pc
                   @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${library}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
