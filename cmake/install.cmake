# What `cmake --install` puts under the prefix: the header, the plug-in with
# its versioned soname, a CMake package (find_package(mervalo) gives
# mervalo::mervalo), a pkg-config file and the command-line tool. Both package
# files locate the prefix from where they lie, so an installed tree can move.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(mervalo_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/mervalo)

install(FILES ${PROJECT_SOURCE_DIR}/include/mervalo.h ${PROJECT_SOURCE_DIR}/include/mervalo.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS mervalo EXPORT mervalo-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT mervalo-targets NAMESPACE mervalo:: DESTINATION ${mervalo_package_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mervalo-config.cmake.in
  ${PROJECT_BINARY_DIR}/mervalo-config.cmake INSTALL_DESTINATION ${mervalo_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mervalo-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mervalo-config.cmake ${PROJECT_BINARY_DIR}/mervalo-config-version.cmake
  DESTINATION ${mervalo_package_dir})

# The prefix as seen from the pkg-config directory, e.g. "../..".
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(mervalo_pc_prefix "${CMAKE_INSTALL_PREFIX}")
  set(mervalo_pc_libdir "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(mervalo_pc_includedir "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH mervalo_pc_up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" mervalo_pc_up "${mervalo_pc_up}")
  set(mervalo_pc_prefix "\${pcfiledir}/${mervalo_pc_up}")
  set(mervalo_pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(mervalo_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/mervalo.pc.in ${PROJECT_BINARY_DIR}/mervalo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mervalo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET mervalo_cli)
  install(TARGETS mervalo_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
