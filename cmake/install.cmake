# What `cmake --install` puts under the prefix.
#
# Linux: the connector, winsim and the hook library side by side in lib/ (the
# connector loads its hook library from its own directory), the diagnostic
# host in bin/, the headers of both libraries in include/, a CMake package
# (find_package(torvaConnector): torva::connector, torva::winsim) and
# pkg-config files (torvaConnector, winsim), the licence, the host guide, its
# examples and the .NET binding.
#
# Windows: the layout of the ZIP package (cmake/packaging.cmake): the two
# DLLs, their debugging information and the diagnostic host side by side in
# bin/ (the host loads the connector from its own directory), the import
# libraries (mingw's .dll.a, MSVC's .lib) and the .def in lib/, the headers,
# the licence, the host guide, its examples in examples/ and the .NET binding
# in bindings/dotnet/.
include(GNUInstallDirs)

set(torva_guide ${PROJECT_SOURCE_DIR}/docs/host-guide.md)
set(torva_examples ${PROJECT_SOURCE_DIR}/docs/examples/windows_host.c ${PROJECT_SOURCE_DIR}/docs/examples/simulated_host.c
                   ${PROJECT_SOURCE_DIR}/docs/examples/simulated_host.py)
set(torva_dotnet_binding ${PROJECT_SOURCE_DIR}/bindings/dotnet/TorvaConnector.cs)
set(torva_headers ${PROJECT_SOURCE_DIR}/include/torva/connector.h ${PROJECT_SOURCE_DIR}/include/torva/queue_abi.h)
install(FILES ${torva_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/torva)

if(WIN32)
  install(TARGETS torvaConnector TorvaKeyHook torva-host
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES $<TARGET_FILE:torvaConnector>.debug $<TARGET_FILE:TorvaKeyHook>.debug $<TARGET_FILE:torva-host>.debug
    DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES $<TARGET_PROPERTY:torvaConnector,TORVA_MSVC_IMPORT_LIBRARY>
                ${PROJECT_SOURCE_DIR}/src/connector/torvaConnector.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  install(FILES ${torva_guide} DESTINATION .)
  install(FILES ${torva_examples} DESTINATION examples)
  install(FILES ${torva_dotnet_binding} DESTINATION bindings/dotnet)
  return()
endif()

# Each library finds the libraries it needs beside itself, the host in the
# library directory.
file(RELATIVE_PATH torva_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
set_target_properties(torvaConnector TorvaKeyHook PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(torva-host PROPERTIES INSTALL_RPATH "$ORIGIN/${torva_bin_to_lib}")

install(TARGETS torvaConnector winsim EXPORT torvaConnectorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Unversioned: the connector loads it by its file name.
install(TARGETS TorvaKeyHook LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS torva-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/winsim/control.h ${PROJECT_SOURCE_DIR}/winsim/windows.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/winsim)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${torva_guide} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${torva_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${torva_dotnet_binding} DESTINATION ${CMAKE_INSTALL_DOCDIR}/bindings/dotnet)

# The CMake package: imported targets with their include directories, and a
# version file that accepts any request of the same major version.
include(CMakePackageConfigHelpers)
set(torva_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/torvaConnector)
install(EXPORT torvaConnectorTargets NAMESPACE torva:: DESTINATION ${torva_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/torvaConnectorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/torvaConnectorConfig.cmake
  INSTALL_DESTINATION ${torva_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/torvaConnectorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/torvaConnectorConfig.cmake
              ${PROJECT_BINARY_DIR}/package/torvaConnectorConfigVersion.cmake
  DESTINATION ${torva_cmake_dir})

# pkg-config: paths relative to the .pc file's own place, so that the files
# are right for whatever prefix the installation was given.
set(torva_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH torva_pkgconfig_to_prefix /prefix/${torva_pkgconfig_dir} /prefix)
string(REGEX REPLACE "/$" "" torva_pkgconfig_to_prefix ${torva_pkgconfig_to_prefix})
foreach(package torvaConnector winsim)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${package}.pc.in ${PROJECT_BINARY_DIR}/package/${package}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${package}.pc DESTINATION ${torva_pkgconfig_dir})
endforeach()
