# Helpers shared by every unit's CMakeLists.txt.
include(GoogleTest)
find_package(GTest REQUIRED)

# zv_library(NAME DIR [LIBS ...]): a static library of every .cpp in DIR.
function(zv_library name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE zv_warnings)
endfunction()

# A discovered test's properties reach ctest as one flat list, so a second label would be read
# as the name of the next property and be lost: one label per test binary.
function(zv_one_label labels)
  list(LENGTH labels n)
  if(n GREATER 1)
    message(FATAL_ERROR "gtest binaries carry one label, not '${labels}'")
  endif()
endfunction()

# zv_test(NAME SOURCES... LIBS ... [LABELS l] [TIMEOUT s] [SERIAL]): one gtest binary, its cases registered with ctest.
# Test data lives beside the sources; ZV_SOURCE_DIR and ZV_BINARY_DIR tell tests where.
function(zv_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  zv_one_label("${ARG_LABELS}")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads zv_warnings)
  target_compile_definitions(${name} PRIVATE ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             ZV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Named parameter cases keep their names; the values would make unreadable test names.
  # SERIAL: scenarios that bring up many processes and time them run with nothing beside them.
  set(serial "")
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" ${serial})
endfunction()

# zv_qt_test(NAME SOURCES... LIBS ... [LABELS ...] [TIMEOUT s]): gtest cases that drive Qt
# windows with QTest; main makes the QApplication. Runs on the offscreen platform.
function(zv_qt_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  zv_one_label("${ARG_LABELS}")
  if(NOT TARGET zv_testing_qt)
    return()
  endif()
  # Qt's imported targets are visible only in the folder that looked for them.
  find_package(Qt6 COMPONENTS Widgets Test REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zv_testing_qt Qt6::Test GTest::gtest
                        GTest::gmock Threads::Threads zv_warnings)
  target_compile_definitions(${name} PRIVATE ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             ZV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       LABELS "${ARG_LABELS}")
endfunction()

# zv_fuzz(NAME SOURCE LIBS ...): a libFuzzer target when ZV_FUZZ is on; otherwise a replay
# binary that feeds every file of fuzz/corpus/NAME to the target, registered as a test.
function(zv_fuzz name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(ZV_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${source} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(ZV_TESTS)
      add_test(NAME fuzz_replay.${name}
               COMMAND fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
    endif()
  endif()
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} zv_warnings)
endfunction()

# zv_bench(NAME SOURCES... LIBS ...): a Google Benchmark binary (not a test).
function(zv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads
                        zv_warnings)
endfunction()
