# SPDX-License-Identifier: Apache-2.0
# cmake -DDIAGNOSTIC=<regex> -P expect_refusal.cmake -- <compiler> <arguments>...
#
# Succeeds when the compiler refuses its source with a diagnostic that
# matches DIAGNOSTIC; fails when it compiles the source, or refuses it for
# another reason. The verdict is the exit status, so that the test passes
# or fails alike under CTest and under the mutation check, which runs the
# tests' commands itself.
set(command "")
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()

execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "compiled, where a refusal was expected (${DIAGNOSTIC})")
endif()
if(NOT output MATCHES "${DIAGNOSTIC}")
  message(FATAL_ERROR "refused, but not with the diagnostic expected (${DIAGNOSTIC}):\n${output}")
endif()
