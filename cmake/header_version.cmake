# torva_check_header_version(<header> <version>)
# The host's header states the library's version in four macros
# (TORVA_CONNECTOR_VERSION_MAJOR, _MINOR, _PATCH and the string
# TORVA_CONNECTOR_VERSION). They must all name <version>, the project's own
# "major.minor.patch": a missing macro or another number stops the configure.
# The header is a configure dependency, so an edit of it is checked at the
# next build.
function(torva_check_header_version header version)
  file(STRINGS ${header} defines REGEX "^#define[ \t]+TORVA_CONNECTOR_VERSION")
  set(numbers)
  foreach(part MAJOR MINOR PATCH)
    set(value)
    foreach(line IN LISTS defines)
      if(line MATCHES "^#define[ \t]+TORVA_CONNECTOR_VERSION_${part}[ \t]+([0-9]+)[ \t]*$")
        set(value ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(value STREQUAL "")
      message(FATAL_ERROR "${header}: TORVA_CONNECTOR_VERSION_${part} is missing or not a number")
    endif()
    list(APPEND numbers ${value})
  endforeach()
  set(text)
  foreach(line IN LISTS defines)
    if(line MATCHES "^#define[ \t]+TORVA_CONNECTOR_VERSION[ \t]+\"([^\"]*)\"")
      set(text ${CMAKE_MATCH_1})
    endif()
  endforeach()

  list(JOIN numbers "." from_numbers)
  if(NOT from_numbers STREQUAL version OR NOT text STREQUAL version)
    message(FATAL_ERROR "${header} names version ${from_numbers} (\"${text}\"), the project is ${version}: "
                        "change both together")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
