# SPDX-License-Identifier: Apache-2.0
# Reads the catalogue tables (catalogue/*.def) so that the image build
# follows the same single source as the code.
#
# Defines ORVEL_DELIVERABLES (names) and, per entry, variables:
#   ORVEL_<deliverable>_CHIP/_REGION/_BUILD/_CORE
#   ORVEL_BUILD_<build>_DRIVER
#   ORVEL_CORE_<core>_FLAGS/_ALIGN
#   ORVEL_CHIP_<chip>_FOLDER (the RAM columns are for the host tools only)

function(orvel_read_table file macro out_var)
  file(STRINGS ${file} lines REGEX "^${macro}\\(")
  set(${out_var} ${lines} PARENT_SCOPE)
endfunction()

macro(orvel_read_catalogue dir)
  orvel_read_table(${dir}/cores.def ORVEL_CORE core_lines)
  foreach(line IN LISTS core_lines)
    if(NOT line MATCHES "^ORVEL_CORE\\(([a-z0-9_]+), *\"[^\"]*\", *\"([^\"]*)\", *([0-9]+)\\)")
      message(FATAL_ERROR "cores.def: cannot read: ${line}")
    endif()
    separate_arguments(ORVEL_CORE_${CMAKE_MATCH_1}_FLAGS UNIX_COMMAND "${CMAKE_MATCH_2}")
    set(ORVEL_CORE_${CMAKE_MATCH_1}_ALIGN ${CMAKE_MATCH_3})
  endforeach()

  orvel_read_table(${dir}/chips.def ORVEL_CHIP chip_lines)
  foreach(line IN LISTS chip_lines)
    if(NOT line MATCHES "^ORVEL_CHIP\\(([A-Za-z]+), *([a-z_]+), *(0x[0-9A-Fa-f]+), *(0x[0-9A-Fa-f]+), *(0x[0-9A-Fa-f]+)\\)")
      message(FATAL_ERROR "chips.def: cannot read: ${line}")
    endif()
    set(ORVEL_CHIP_${CMAKE_MATCH_1}_FOLDER ${CMAKE_MATCH_2})
  endforeach()

  orvel_read_table(${dir}/builds.def ORVEL_BUILD build_lines)
  foreach(line IN LISTS build_lines)
    if(NOT line MATCHES "^ORVEL_BUILD\\(([a-z0-9_]+), *([a-z_]+)")
      message(FATAL_ERROR "builds.def: cannot read: ${line}")
    endif()
    set(ORVEL_BUILD_${CMAKE_MATCH_1}_DRIVER ${CMAKE_MATCH_2})
  endforeach()

  set(ORVEL_DELIVERABLES "")
  orvel_read_table(${dir}/deliverables.def ORVEL_DELIVERABLE deliverable_lines)
  foreach(line IN LISTS deliverable_lines)
    if(NOT line MATCHES "^ORVEL_DELIVERABLE\\(([A-Za-z0-9_]+), *([A-Za-z]+), *([a-z0-9_]+), *([a-z0-9_]+), *([a-z0-9_]+)\\)")
      message(FATAL_ERROR "deliverables.def: cannot read: ${line}")
    endif()
    set(name ${CMAKE_MATCH_1})
    list(APPEND ORVEL_DELIVERABLES ${name})
    set(ORVEL_${name}_CHIP ${CMAKE_MATCH_2})
    set(ORVEL_${name}_REGION ${CMAKE_MATCH_3})
    set(ORVEL_${name}_BUILD ${CMAKE_MATCH_4})
    set(ORVEL_${name}_CORE ${CMAKE_MATCH_5})
  endforeach()
endmacro()
