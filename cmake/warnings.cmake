# torva_warnings(<target>): the project's warning set, errors when TORVA_WERROR.
function(torva_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wno-missing-field-initializers)
  if(TORVA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
