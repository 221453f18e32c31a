# The Windows package: `cpack --preset windows` (or cpack --config
# build/windows/CPackConfig.cmake) zips what cmake/install.cmake installs
# into torvaConnector-<version>-win32.zip (the 64-bit build, `cpack --preset
# windows-x64`: torvaConnector-<version>-win64.zip), under a top folder of
# that name. The zip and CPack's work folder land in the build directory,
# wherever cpack is run from (-B chooses another).
# The files are stripped already (cmake/debug_info.cmake), so CPack strips
# nothing.
if(NOT WIN32 OR NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "${TORVA_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Host library of a USB keyboard with a magnetic-stripe reader")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
