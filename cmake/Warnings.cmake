# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings for the project's own targets; third-party headers come in as system includes.
function(lentara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(LENTARA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
