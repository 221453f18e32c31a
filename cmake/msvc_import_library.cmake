# torva_msvc_import_library(<dll target> DEF <module-definition file>)
# An import library in the Microsoft format (<target>.lib) for hosts built
# with MSVC, made by llvm-dlltool from the DLL's own .def file: the same
# names at the same ordinals as the DLL's export table, each a short import
# member as MSVC's own lib.exe writes them. Short members hold no code, so a
# linker that wants every object marked SafeSEH-compatible (MSVC's x86 link
# /SAFESEH, lld-link's x86 default) accepts them, and they carry no path of
# the build, so the file is the same whatever the build directory. (GNU
# dlltool writes the long form instead: small objects with neither the
# marking nor a path-free name.) The i386 convention decorates each cdecl
# name with a leading underscore (_Open, __imp__Open), which is what MSVC
# looks for; the name imported from the DLL stays undecorated. The x64
# convention decorates nothing (Open, __imp_Open).
# The mingw import library (<target>.dll.a) comes with the link itself.
# Does nothing on other platforms.
function(torva_msvc_import_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEF" "")
  if(NOT WIN32)
    return()
  endif()
  find_program(TORVA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  if(NOT TORVA_LLVM_DLLTOOL)
    message(FATAL_ERROR "torva_msvc_import_library: no llvm-dlltool (the llvm package): run scripts/setup")
  endif()
  set(library ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.lib)
  set(machine i386)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(machine i386:x86-64)
  endif()
  add_custom_command(OUTPUT ${library}
    COMMAND ${TORVA_LLVM_DLLTOOL} -m ${machine} -d ${arg_DEF} -D $<TARGET_FILE_NAME:${target}> -l ${library}
    DEPENDS ${arg_DEF}
    COMMENT "Making the MSVC import library ${target}.lib"
    VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${library})
  set_property(TARGET ${target} PROPERTY TORVA_MSVC_IMPORT_LIBRARY ${library})
endfunction()
