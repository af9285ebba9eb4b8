# Shared helpers for the modules' CMakeLists.txt files.

# velmora_library(NAME SOURCES ... LIBS ...): a static library whose headers are included
# from the common/ or tools/ root, e.g. "kernel/logs.h".
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/common ${CMAKE_SOURCE_DIR}/tools
                                            ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# velmora_program(NAME OUTPUT_NAME SOURCES ... LIBS ...): a program in build/bin that uses
# the pooled allocator unless the build turns it off.
function(velmora_program name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME} SUFFIX "")
  endif()
  if(VELMORA_POOL_ALLOCATOR AND TARGET velmora_pool_operators)
    target_link_libraries(${name} PRIVATE velmora_pool_operators)
  endif()
endfunction()

# velmora_test(NAME LABEL labels... SOURCES ... LIBS ... [TIMEOUT s] [PROGRAMS targets...]
#              [RESOURCE_LOCK name]): a GoogleTest program whose cases ctest lists one by one
# under the labels (unit, integration, e2e, gui; add "threads" for the tests that scripts/test
# also runs under ThreadSanitizer). PROGRAMS are built before it; cases sharing a
# RESOURCE_LOCK (machine-wide mutex names, say) never run at the same time.
include(GoogleTest OPTIONAL)
function(velmora_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK" "LABEL;SOURCES;LIBS;PROGRAMS" ${ARGN})
  # One label joined with "-" ("unit-threads"): a list does not survive test discovery, and
  # ctest -L takes a regular expression, so -L unit and -L threads both select it.
  string(JOIN "-" labels ${ARG_LABEL})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/common
                                             ${CMAKE_SOURCE_DIR}/tools)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELMORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if("threads" IN_LIST ARG_LABEL)
    set_property(GLOBAL APPEND PROPERTY VELMORA_THREAD_TESTS ${name})
  endif()
  if(ARG_PROGRAMS)
    add_dependencies(${name} ${ARG_PROGRAMS})
  endif()
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${labels} TIMEOUT ${ARG_TIMEOUT} ${lock})
endfunction()

# The lock every test takes that runs the launcher, the updater or the client stand-in: they
# use machine-wide mutex names.
set(VELMORA_NAMED_MUTEXES velmora_named_mutexes)

# velmora_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program run by scripts/bench.
function(velmora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/common
                                             ${CMAKE_SOURCE_DIR}/tools)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# velmora_fuzz(NAME SOURCES ... LIBS ... [CORPUS dir]): a libFuzzer target; ctest runs it
# briefly under the fuzz label.
function(velmora_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZ_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/common ${CMAKE_SOURCE_DIR}/tools)
  # libFuzzer writes new inputs into the first corpus folder only: keep that one in the build
  # tree and pass the committed seeds read-only after it.
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${VELMORA_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10
            ${corpus} ${ARG_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
set(VELMORA_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under ctest")

# Picks up every sub-folder that has a CMakeLists.txt, so modules add their tests on their own.
function(velmora_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Aggregate targets, so the sanitizer and fuzz builds compile only what they run:
# thread_tests (tests labelled "threads") and fuzz_targets.
function(velmora_add_aggregate_targets)
  get_property(thread_tests GLOBAL PROPERTY VELMORA_THREAD_TESTS)
  get_property(fuzz_targets GLOBAL PROPERTY VELMORA_FUZZ_TARGETS)
  add_custom_target(thread_tests)
  if(thread_tests)
    add_dependencies(thread_tests ${thread_tests})
  endif()
  add_custom_target(fuzz_targets)
  if(fuzz_targets)
    add_dependencies(fuzz_targets ${fuzz_targets})
  endif()
endfunction()
