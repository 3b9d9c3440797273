# The signal core of the monitor: numeric helpers, filter components, the ECG
# filter chain, and the coefficient files it reads. No Qt here.

add_library(mirevo_signal STATIC
  signal/UQuickSort.cpp
  signal/UMatricesyVectores.cpp
  signal/UFiltros.cpp
  signal/UFiltrosECG.cpp)
target_link_libraries(mirevo_signal PUBLIC mirevo_headers)
# An installed monitor finds its coefficient folders by this path from its
# own folder, whatever the installation prefix.
set(MIREVO_FILTROS_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/mirevo/filtros)
file(RELATIVE_PATH mirevo_filtros_relative ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${MIREVO_FILTROS_INSTALL_DIR})
target_compile_definitions(mirevo_signal PRIVATE MIREVO_FILTROS_INSTALADOS="${mirevo_filtros_relative}")

# The coefficient files travel beside the program: filtros/<rate>/ in the
# program's output folder (this folder of the build tree). Targets that run
# the chain from there depend on mirevo_filtros.
set(MIREVO_FILTROS_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/signal/filtros)
set(MIREVO_FILTROS_DIR ${CMAKE_CURRENT_BINARY_DIR}/filtros)
file(GLOB_RECURSE mirevo_filtros_files CONFIGURE_DEPENDS ${MIREVO_FILTROS_SOURCE}/*.flt)
set(mirevo_filtros_outputs)
foreach(src ${mirevo_filtros_files})
  file(RELATIVE_PATH rel ${MIREVO_FILTROS_SOURCE} ${src})
  set(dst ${MIREVO_FILTROS_DIR}/${rel})
  add_custom_command(OUTPUT ${dst}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst}
    DEPENDS ${src}
    COMMENT "Copying filtros/${rel}")
  list(APPEND mirevo_filtros_outputs ${dst})
endforeach()
add_custom_target(mirevo_filtros ALL DEPENDS ${mirevo_filtros_outputs})
if(NOT KIT_FUZZ)
  install(DIRECTORY ${MIREVO_FILTROS_SOURCE}/ DESTINATION ${MIREVO_FILTROS_INSTALL_DIR}
    FILES_MATCHING PATTERN "*.flt")
endif()

# Fuzz target of the coefficient-file loaders, seeded with the shipped files.
kit_add_fuzzer(signal_coefficient_fuzzer tests/signal/fuzz/coefficient_fuzzer.cpp
  LIBS mirevo_signal CORPUS ${MIREVO_FILTROS_SOURCE}/256 RUNS 8000)
