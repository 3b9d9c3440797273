# Every executable of the build by target name, one "name<TAB>path" line each
# in kit_programs.tsv of the build folder: scripts/run builds a program's
# target and starts the file listed here, wherever the sources put it.
function(_kit_collect_programs dir out)
  set(collected "${${out}}")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      string(APPEND collected "${target}\t$<TARGET_FILE:${target}>\n")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _kit_collect_programs(${subdir} collected)
  endforeach()
  set(${out} "${collected}" PARENT_SCOPE)
endfunction()

function(kit_list_programs)
  set(kit_program_lines "")
  _kit_collect_programs(${CMAKE_SOURCE_DIR} kit_program_lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/kit_programs.tsv CONTENT "${kit_program_lines}")
endfunction()
