# Shared helpers for the kit's tests, benchmarks and fuzz targets.
include_guard(GLOBAL)

if(KIT_FUZZ)
  add_custom_target(kit_fuzzers)
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(KIT_BENCHMARKS)
    find_package(benchmark REQUIRED)
  endif()
endif()

# Debian's interpreter carries SciPy; another python3 may come first on PATH.
set(KIT_PYTHON /usr/bin/python3 CACHE FILEPATH "Python interpreter with NumPy and SciPy")

# kit_add_gtest(NAME SOURCES... [QT_MAIN] [LIBS libs...] [LABELS labels...]
#               [ENVIRONMENT VAR=value] [RESOURCE_LOCK name]
#               [WORKING_DIRECTORY dir])
# A GoogleTest executable registered with CTest, one CTest test per case.
# QT_MAIN gives it the form kit's test main() with an offscreen QApplication.
# RESOURCE_LOCK lets one test at a time hold what it names (a server).
function(kit_add_gtest name)
  if(KIT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "QT_MAIN" "WORKING_DIRECTORY;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS} ${ARG_SOURCES})
  if(ARG_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} formkit_qt_test_main GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(props)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  if(ARG_ENVIRONMENT)
    # One VAR=value pair; tests that need more set them in their own main.
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(props)
    gtest_discover_tests(${name} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
      DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# kit_add_benchmark(NAME SOURCES... [LIBS libs...])
# Benchmarks are built, not run by CTest: speed is measured, never asserted.
function(kit_add_benchmark name)
  if(KIT_FUZZ OR NOT KIT_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# kit_add_fuzzer(NAME SOURCES... [LIBS libs...] [CORPUS dir] [RUNS n])
# Built only in the fuzz configuration (clang, -fsanitize=fuzzer); registered
# as a CTest test that runs a bounded number of inputs over the seed corpus.
function(kit_add_fuzzer name)
  if(NOT KIT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 200000)
  endif()
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_dependencies(kit_fuzzers ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            $<TARGET_FILE:${name}> -runs=${ARG_RUNS} -max_total_time=40 -rss_limit_mb=2048 ${work} ${ARG_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
  file(MAKE_DIRECTORY ${work})
endfunction()
