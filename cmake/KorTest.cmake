# kor_add_tests(<name> SOURCES ... LIBS ... [ENV VAR=value] [ASAN]) builds one GoogleTest
# executable of a folder and registers its cases with CTest; ENV sets environment variables
# for the cases; ASAN adds it to the AddressSanitizer group.
function(kor_add_tests name)
  cmake_parse_arguments(T "ASAN" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kor_test_support GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Rendered pictures for review go under the build folder, never into the repository.
  target_compile_definitions(${name} PRIVATE KOR_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
  # One label each: a list does not survive the hand-over to test discovery.
  set(labels unit)
  if(T_ASAN)
    set(labels asan)
    set_property(GLOBAL APPEND PROPERTY KOR_ASAN_TARGETS ${name})
  endif()
  set(env_props)
  if(T_ENV)
    set(env_props ENVIRONMENT "${T_ENV}")
  endif()
  # A hung case fails after two minutes instead of holding the whole run. Parameterised
  # cases are named by their suite's name generator, without a dump of the parameter.
  gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS "${labels}" ${env_props} TIMEOUT 120
                       DISCOVERY_TIMEOUT 60)
endfunction()
include(GoogleTest)
