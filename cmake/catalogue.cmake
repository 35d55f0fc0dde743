# SPDX-License-Identifier: Apache-2.0
# Reads the catalogue tables (catalogue/*.def) so that the image build
# follows the same single source as the code.
#
# Defines ORVEL_DELIVERABLES (names) and, per entry, variables:
#   ORVEL_<deliverable>_CHIP/_REGION/_BUILD/_CORE
#   ORVEL_BUILD_<build>_DRIVER
#   ORVEL_CORE_<core>_FLAGS/_ALIGN
#   ORVEL_CHIP_<chip>_FOLDER (the RAM columns are for the host tools only)

# The lines of `file` that start with `macro(`; a fatal error for one that
# does not match `row`, the pattern of the table's rows.
function(orvel_read_table file macro row out_var)
  file(STRINGS ${file} lines REGEX "^${macro}\\(")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "${row}")
      get_filename_component(table ${file} NAME)
      message(FATAL_ERROR "${table}: cannot read: ${line}")
    endif()
  endforeach()
  set(${out_var} ${lines} PARENT_SCOPE)
endfunction()

# Each row matched again, in the loops below, for its fields in CMAKE_MATCH_<n>.
macro(orvel_read_catalogue dir)
  set(core_row "^ORVEL_CORE\\(([a-z0-9_]+), *\"[^\"]*\", *\"([^\"]*)\", *([0-9]+)\\)")
  orvel_read_table(${dir}/cores.def ORVEL_CORE "${core_row}" core_lines)
  foreach(line IN LISTS core_lines)
    string(REGEX MATCH "${core_row}" row "${line}")
    separate_arguments(ORVEL_CORE_${CMAKE_MATCH_1}_FLAGS UNIX_COMMAND "${CMAKE_MATCH_2}")
    set(ORVEL_CORE_${CMAKE_MATCH_1}_ALIGN ${CMAKE_MATCH_3})
  endforeach()

  set(chip_row "^ORVEL_CHIP\\(([A-Za-z]+), *([a-z_]+), *(0x[0-9A-Fa-f]+), *(0x[0-9A-Fa-f]+), *(0x[0-9A-Fa-f]+)\\)")
  orvel_read_table(${dir}/chips.def ORVEL_CHIP "${chip_row}" chip_lines)
  foreach(line IN LISTS chip_lines)
    string(REGEX MATCH "${chip_row}" row "${line}")
    set(ORVEL_CHIP_${CMAKE_MATCH_1}_FOLDER ${CMAKE_MATCH_2})
  endforeach()

  set(build_row "^ORVEL_BUILD\\(([a-z0-9_]+), *([a-z_]+)")
  orvel_read_table(${dir}/builds.def ORVEL_BUILD "${build_row}" build_lines)
  foreach(line IN LISTS build_lines)
    string(REGEX MATCH "${build_row}" row "${line}")
    set(ORVEL_BUILD_${CMAKE_MATCH_1}_DRIVER ${CMAKE_MATCH_2})
  endforeach()

  set(ORVEL_DELIVERABLES "")
  set(deliverable_row
      "^ORVEL_DELIVERABLE\\(([A-Za-z0-9_]+), *([A-Za-z]+), *([a-z0-9_]+), *([a-z0-9_]+), *([a-z0-9_]+)\\)")
  orvel_read_table(${dir}/deliverables.def ORVEL_DELIVERABLE "${deliverable_row}" deliverable_lines)
  foreach(line IN LISTS deliverable_lines)
    string(REGEX MATCH "${deliverable_row}" row "${line}")
    set(name ${CMAKE_MATCH_1})
    list(APPEND ORVEL_DELIVERABLES ${name})
    set(ORVEL_${name}_CHIP ${CMAKE_MATCH_2})
    set(ORVEL_${name}_REGION ${CMAKE_MATCH_3})
    set(ORVEL_${name}_BUILD ${CMAKE_MATCH_4})
    set(ORVEL_${name}_CORE ${CMAKE_MATCH_5})
  endforeach()
endmacro()
