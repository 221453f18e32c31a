# torva_version_resource(<target> FILE_NAME <name> DESCRIPTION <text>)
# Gives a Windows target a VERSIONINFO resource: file and product version
# from the project's version, the file's own name (the file name it is
# shipped under) and description, and the package's company, product and
# copyright names. The resource is compiled by windres as the target's RC
# source. Does nothing on other platforms.
set(TORVA_COMPANY_NAME "The torvaConnector developers")
set(TORVA_COPYRIGHT "Copyright (c) 2026 The torvaConnector developers")
# A Debug build says so in its flags; every other build is a release, with
# none of the debug, prerelease, patched, private or special-build flags.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(TORVA_RC_FILE_FLAGS VS_FF_DEBUG)
else()
  set(TORVA_RC_FILE_FLAGS 0)
endif()

function(torva_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE_NAME;DESCRIPTION" "")
  if(NOT WIN32)
    return()
  endif()
  set(torva_rc_file_name ${arg_FILE_NAME})
  set(torva_rc_description ${arg_DESCRIPTION})
  get_filename_component(torva_rc_internal_name ${arg_FILE_NAME} NAME_WE)
  if(arg_FILE_NAME MATCHES "\\.[Ee][Xx][Ee]$")
    set(torva_rc_file_type VFT_APP)
  else()
    set(torva_rc_file_type VFT_DLL)
  endif()
  set(resource ${PROJECT_BINARY_DIR}/version_resources/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
