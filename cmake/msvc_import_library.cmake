# torva_msvc_import_library(<dll target> DEF <module-definition file>)
# An import library in the Microsoft format (<target>.lib) for hosts built
# with MSVC, made by dlltool from the DLL's own .def file: the same names at
# the same ordinals as the DLL's export table. The i386 convention decorates
# each cdecl name with a leading underscore (_Open, __imp__Open), which is
# what MSVC looks for; the name imported from the DLL stays undecorated. The
# x64 convention decorates nothing (Open, __imp_Open).
# The mingw import library (<target>.dll.a) comes with the link itself.
# Does nothing on other platforms.
function(torva_msvc_import_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEF" "")
  if(NOT WIN32)
    return()
  endif()
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "torva_msvc_import_library: no dlltool for ${CMAKE_CXX_COMPILER}")
  endif()
  set(library ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.lib)
  set(machine i386)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(machine i386:x86-64)
  endif()
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_DLLTOOL} --machine ${machine} --input-def ${arg_DEF} --dllname $<TARGET_FILE_NAME:${target}>
            --output-lib ${library}
    DEPENDS ${arg_DEF}
    COMMENT "Making the MSVC import library ${target}.lib"
    VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${library})
  set_property(TARGET ${target} PROPERTY TORVA_MSVC_IMPORT_LIBRARY ${library})
endfunction()
