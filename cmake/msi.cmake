# The Windows Installer package, for deployment tools that take an MSI:
# `cmake --build build/windows --target torva_msi` makes
# build/windows/torvaConnector-<version>-win32.msi (build/windows-x64:
# torvaConnector-<version>-win64.msi, the 64-bit package) from
# packaging/msi/torvaConnector.wxs with wixl, then msibuild gives the DELAY
# setting's component its condition (see the .wxs). Not part of `all`, like
# the ZIP package. Defined only for Windows builds on a machine with wixl and
# msibuild (scripts/setup installs them); TORVA_MSI_TOOLS_FOUND says
# whether they were found.
#
# torva_add_msi(<target> VERSION <major.minor.patch> OUTPUT <file.msi> [PLATFORM x86|x64])
#   a target that builds the package of this build's files with the given
#   product version (the package test builds a second one to upgrade to).
#   PLATFORM, the build's own by default, chooses the package's identity and
#   places: the 64-bit build's test makes the x86 package of its own files
#   to install beside the x64 one.
include_guard(GLOBAL)

if(NOT WIN32)
  return()
endif()

# The package's width is the build's: the 32-bit one installs into
# [ProgramFilesFolder] and the 32-bit registry view, the 64-bit one into
# [ProgramFiles64Folder] and the 64-bit view (the .wxs, by Platform).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TORVA_MSI_PLATFORM x64)
  set(TORVA_MSI_SUFFIX win64)
else()
  set(TORVA_MSI_PLATFORM x86)
  set(TORVA_MSI_SUFFIX win32)
endif()

find_program(TORVA_WIXL wixl)
find_program(TORVA_MSIBUILD msibuild)
if(TORVA_WIXL AND TORVA_MSIBUILD)
  set(TORVA_MSI_TOOLS_FOUND TRUE)
else()
  set(TORVA_MSI_TOOLS_FOUND FALSE)
  message(STATUS "wixl or msibuild not found (package msitools, wixl): no MSI target")
  return()
endif()

set(TORVA_MSI_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../packaging/msi/torvaConnector.wxs)
cmake_path(NORMAL_PATH TORVA_MSI_TEMPLATE)

function(torva_add_msi target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;OUTPUT;PLATFORM" "")
  if(NOT arg_PLATFORM)
    set(arg_PLATFORM ${TORVA_MSI_PLATFORM})
  endif()
  # wixl resolves sources against its working directory only.
  set(work_dir ${PROJECT_BINARY_DIR})
  file(RELATIVE_PATH binary_dir ${work_dir} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  file(RELATIVE_PATH library_dir ${work_dir} ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY})
  file(RELATIVE_PATH source_dir ${work_dir} ${PROJECT_SOURCE_DIR})
  foreach(dir binary_dir library_dir source_dir)
    if("${${dir}}" STREQUAL "")
      set(${dir} .)
    endif()
  endforeach()

  set(payload
    ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/docs/host-guide.md
    ${PROJECT_SOURCE_DIR}/include/torva/connector.h
    ${PROJECT_SOURCE_DIR}/include/torva/queue_abi.h
    ${PROJECT_SOURCE_DIR}/src/connector/torvaConnector.def
    ${PROJECT_SOURCE_DIR}/docs/examples/windows_host.c
    ${PROJECT_SOURCE_DIR}/docs/examples/simulated_host.c
    ${PROJECT_SOURCE_DIR}/docs/examples/simulated_host.py
    ${PROJECT_SOURCE_DIR}/bindings/dotnet/TorvaConnector.cs)
  # The installer's public properties reach the installation's server side
  # only when listed as secure; wixl lists its own upgrade properties.
  set(secure_properties "DELAY;INSTALLED_DELAY;TRACE;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED")
  # The launch condition on DELAY (see the .wxs). A text that is not a
  # number fails both comparisons. An uninstall is never refused.
  set(delay_condition "REMOVE~=\"ALL\" OR NOT DELAY OR (DELAY >= 25 AND DELAY <= 4095)")
  set(delay_message "DELAY must be a whole number of milliseconds from 25 to 4095, such as DELAY=25.")

  get_filename_component(output_dir ${arg_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${TORVA_WIXL} --arch ${arg_PLATFORM}
            -D Platform=${arg_PLATFORM}
            -D Version=${arg_VERSION}
            -D "Manufacturer=${TORVA_COMPANY_NAME}"
            -D BinaryDir=${binary_dir}
            -D LibraryDir=${library_dir}
            -D SourceDir=${source_dir}
            -o ${arg_OUTPUT} ${TORVA_MSI_TEMPLATE}
    COMMAND ${TORVA_MSIBUILD} ${arg_OUTPUT}
            -q "UPDATE Component SET Condition = 'DELAY' WHERE Component = 'DelaySetting'"
            -q "UPDATE Component SET Condition = 'TRACE' WHERE Component = 'TraceSetting'"
            -q "UPDATE Property SET Value = '${secure_properties}' WHERE Property = 'SecureCustomProperties'"
            -q "INSERT INTO LaunchCondition (Condition, Description) VALUES ('${delay_condition}', '${delay_message}')"
    DEPENDS torvaConnector TorvaKeyHook torva-host torvaConnector_msvc_import_library
            ${TORVA_MSI_TEMPLATE} ${payload}
    WORKING_DIRECTORY ${work_dir}
    COMMENT "Making the Windows Installer package ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${arg_OUTPUT})
endfunction()

torva_add_msi(torva_msi VERSION ${PROJECT_VERSION}
  OUTPUT ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-${TORVA_MSI_SUFFIX}.msi)
