# torva_separate_debug_info(<dll or program target> [OBJECTS <targets linked into it>...])
# The shipped Windows DLLs and torva-host.exe are stripped of their debugging information, which
# goes to a file beside each one (torvaConnector.dll.debug) that the DLL names
# in its .gnu_debuglink section, so a debugger given the stripped DLL finds
# its symbols. The code is compiled with -g on top of the build type's own
# flags (-g changes no generated code, so a Release DLL stays the Release
# DLL), and the split happens right after the link, in the build directory:
# the DLL the tests load is the DLL the package ships. Does nothing on other
# platforms.
function(torva_separate_debug_info target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OBJECTS")
  if(NOT WIN32)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "torva_separate_debug_info: no objcopy for ${CMAKE_CXX_COMPILER}")
  endif()
  foreach(compiled ${target} ${arg_OBJECTS})
    target_compile_options(${compiled} PRIVATE -g)
  endforeach()
  set(dll $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${dll} ${dll}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${dll}.debug ${dll}
    COMMENT "Moving the debugging information of ${target} to $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()
