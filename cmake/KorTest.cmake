# kor_add_tests(<name> SOURCES ... LIBS ... [ENV VAR=value ...] [NO_PCH] [REALTIME <regex>]) builds the GoogleTest
# executable of one test folder and registers its cases with ctest: consecutive suites share
# an entry, and the program runs each of them in a process of its own, forked after its start-up
# (tests/support/TestMain.cpp). Every case gets the offscreen display and the paths of
# support/TestPaths.h from the environment (no test object holds the clone's path).
# ENV adds variables. NO_PCH: the target compiles with other code-generation flags than the
# shared precompiled header (Qt's targets add -fPIC), so it could not use it. Cases whose full
# name matches REALTIME keep an entry of their own labelled `realtime` instead of `unit`: their
# timing may not hold under the sanitizers, and they run with no other entry beside them. Cases whose full name matches KNOWN are labelled
# `sanitizer_known`: a fault the sanitizers found in the code under test that is not mended yet;
# the test command leaves them out until it is, and docs/ARCHITECTURE.md lists them.
if(NOT DEFINED KOR_UNITY)
  option(KOR_UNITY "Build the targets as unity (jumbo) sources" ON)
endif()
# Sources per unity file of a test executable: measured on the test targets
# (docs/ARCHITECTURE.md, "Test build").
set(KOR_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Test sources per unity file")
# Cases per part of a suite; consecutive parts share a ctest entry up to the cost of this many
# program cases, and with it the test program's start-up (docs/ARCHITECTURE.md).
set(KOR_TEST_ENTRY_CASES 12 CACHE STRING "Test cases per ctest entry")

# GoogleTest and the standard headers, compiled once and reused by every test target.
function(kor_test_pch_target)
  if(TARGET kor_test_pch)
    return()
  endif()
  # An executable like the tests, so that it compiles with their flags (-fPIE, not -fPIC).
  file(WRITE ${CMAKE_BINARY_DIR}/tests/kor_test_pch.cpp "// The precompiled headers' own program.\n")
  add_executable(kor_test_pch ${CMAKE_BINARY_DIR}/tests/kor_test_pch.cpp)
  target_link_libraries(kor_test_pch PRIVATE GTest::gtest GTest::gtest_main)
  target_precompile_headers(kor_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <set> <sstream> <string>
    <thread> <vector>)
endfunction()

# The tests' unity sources, as the product's (cmake/Unity.cmake): the file's own KOR_NO_UNITY
# keeps it alone.
function(kor_test_unity target)
  kor_unity_sources(${target} ${KOR_TEST_UNITY_BATCH_SIZE})
endfunction()

function(kor_add_tests name)
  cmake_parse_arguments(T "NO_PCH" "REALTIME;KNOWN" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kor_test_support kor_test_main GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(${name} kor_argv_echo)
  # Every case starts the whole executable once: a position-dependent test program has almost
  # no start-up relocations (a third of a sanitized case's time otherwise). The program stays PIE.
  target_link_options(${name} PRIVATE -no-pie)
  if(NOT T_NO_PCH)
    kor_test_pch_target()
    target_precompile_headers(${name} REUSE_FROM kor_test_pch)
  endif()
  if(KOR_UNITY)
    kor_test_unity(${name})
  endif()
  # ctest entries written after each link (cmake/KorTestEntries.cmake): consecutive suites share
  # an entry and its start-up, each case in a process of its own.
  set(env "QT_QPA_PLATFORM=offscreen" "KOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "KOR_ARTIFACTS_DIR=${CMAKE_BINARY_DIR}/artifacts" "KOR_ARGV_ECHO=$<TARGET_FILE:kor_argv_echo>" ${T_ENV})
  set(params ${CMAKE_CURRENT_BINARY_DIR}/${name}_entries_params.cmake)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_entries.cmake)
  file(GENERATE OUTPUT ${params} CONTENT
"set(EXE [==[$<TARGET_FILE:${name}>]==])
set(OUT [==[${tests_file}]==])
set(WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ENV [==[${env}]==])
set(REALTIME [==[${T_REALTIME}]==])
set(KNOWN [==[${T_KNOWN}]==])
set(CHUNK ${KOR_TEST_ENTRY_CASES})
")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PARAMS=${params} -P ${PROJECT_SOURCE_DIR}/cmake/KorTestEntries.cmake
    BYPRODUCTS ${tests_file} VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
"if(EXISTS [==[${tests_file}]==])
  include([==[${tests_file}]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
