# kor_add_tests(<name> SOURCES ... LIBS ... [ENV VAR=value] [ASAN]) builds one GoogleTest
# executable of a folder and registers its cases with CTest; ENV sets environment variables
# for the cases; ASAN adds it to the AddressSanitizer group.
function(kor_add_tests name)
  cmake_parse_arguments(T "ASAN" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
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
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" ${env_props} DISCOVERY_TIMEOUT 60)
endfunction()
include(GoogleTest)
