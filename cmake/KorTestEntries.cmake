# Run after a test program is linked (cmake -P): lists its cases and writes the ctest entries
# for them to OUT. A suite's cases are one part (up to CHUNK of them; a larger suite is split
# into "<suite>#2", "<suite>#3" ...); consecutive parts share an entry up to the cost of CHUNK
# program cases, and the program runs each case of the entry in a process of its own forked
# from its start-up (--kor_each_case_apart, tests/support/TestMain.cpp). A case whose full name
# matches REALTIME or KNOWN keeps an entry of its own under its full name, with that label.
# In: PARAMS, a file that sets EXE, OUT, WORKDIR, ENV (the entries' environment), REALTIME,
# KNOWN and CHUNK (written at configure time: regexes and lists survive no command line).
include("${PARAMS}")
# The listing runs no case, but a sanitized program's start-up and exit on a machine loaded by
# other builds took more than a minute: it runs without the leak check at exit (nothing ran to
# leak) and on the offscreen platform as the entries do, and only a hang reaches its time-out;
# a listing cut off by one is asked once more.
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
set(ENV{QT_QPA_PLATFORM} "offscreen")
foreach(attempt 1 2)
  execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 900)
  if(rc EQUAL 0 OR NOT rc MATCHES "timeout")
    break()
  endif()
endforeach()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}\n${errors}")
endif()
# Only names matter; a parameter's printed value (after '#') may hold list separators.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(script "")
set(suite "")
set(pending "")
# The entry being packed: whole suites (or the parts of a larger one) in listing order.
set(pack_names "")
set(pack_filter "")
set(pack_count 0)
set(pack_cost 0)
math(EXPR pack_budget "3 * ${CHUNK}")

# The COST of `count` cases of the suite `name`. It orders a run without a history of its own (a
# fresh clone, CI): the longest entries start first, so the last ones to finish are short and
# every core stays busy to the end. A case of the running program costs about three of another
# (median wall time per case in the test build).
macro(kor_part_cost name count out)
  # No regex here: a match would overwrite the CMAKE_MATCH_1 of the caller's suite line.
  string(FIND "${name}" "/" slash)
  math(EXPR slash "${slash} + 1")
  string(SUBSTRING "${name}" ${slash} -1 base)
  string(FIND "${base}" "Program" program)
  if(program EQUAL 0)
    math(EXPR ${out} "3 * ${count}")
  else()
    set(${out} ${count})
  endif()
endmacro()

# Writes one entry: name, the --gtest_filter, its case count, cost and label.
macro(kor_entry entry filter count cost label)
  math(EXPR timeout "120 * ${count} + 60")
  string(APPEND script
    "add_test([==[${entry}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==] --kor_each_case_apart)\n"
    "set_tests_properties([==[${entry}]==] PROPERTIES LABELS ${label} TIMEOUT ${timeout} COST ${cost} "
    "WORKING_DIRECTORY [==[${WORKDIR}]==] ENVIRONMENT [==[${ENV}]==])\n")
  # Real-time cases run with nothing beside them.
  if("${label}" STREQUAL "realtime")
    string(APPEND script "set_tests_properties([==[${entry}]==] PROPERTIES RUN_SERIAL TRUE)\n")
  endif()
endmacro()

# Every entry starts its test program once, which costs a sanitized program 0.5 to 2 CPU-seconds
# before its first case: more than most cases. So consecutive suites share an entry up to the
# cost of CHUNK program cases, named by all of them ("A+B+C", so `ctest -R A` still finds A).
macro(kor_pack_flush)
  if(pack_count GREATER 0)
    kor_entry("${pack_names}" "${pack_filter}" ${pack_count} ${pack_cost} unit)
  endif()
  set(pack_names "")
  set(pack_filter "")
  set(pack_count 0)
  set(pack_cost 0)
endmacro()

macro(kor_pack name filter count)
  kor_part_cost("${name}" ${count} part_cost)
  math(EXPR packed_cost "${pack_cost} + ${part_cost}")
  if(pack_count GREATER 0 AND packed_cost GREATER pack_budget)
    kor_pack_flush()
  endif()
  if(pack_count EQUAL 0)
    set(pack_names "${name}")
    set(pack_filter "${filter}")
  else()
    string(APPEND pack_names "+${name}")
    string(APPEND pack_filter ":${filter}")
  endif()
  math(EXPR pack_count "${pack_count} + ${count}")
  math(EXPR pack_cost "${pack_cost} + ${part_cost}")
endmacro()

# The suite's cases, CHUNK at a time, into the entries being packed.
macro(kor_flush_suite)
  list(LENGTH pending n)
  if(n GREATER 0)
    set(part 1)
    set(filter "")
    set(count 0)
    foreach(c IN LISTS pending)
      if(filter STREQUAL "")
        set(filter "${c}")
      else()
        string(APPEND filter ":${c}")
      endif()
      math(EXPR count "${count} + 1")
      if(count EQUAL CHUNK)
        if(part EQUAL 1 AND n EQUAL CHUNK)
          kor_pack("${suite}" "${filter}" ${count})
        else()
          kor_pack("${suite}#${part}" "${filter}" ${count})
        endif()
        math(EXPR part "${part} + 1")
        set(filter "")
        set(count 0)
      endif()
    endforeach()
    if(count GREATER 0)
      if(part EQUAL 1)
        kor_pack("${suite}" "${filter}" ${count})
      else()
        kor_pack("${suite}#${part}" "${filter}" ${count})
      endif()
    endif()
  endif()
  set(pending "")
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    kor_flush_suite()
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)")
    set(full "${suite}.${CMAKE_MATCH_1}")
    if(NOT REALTIME STREQUAL "" AND full MATCHES "${REALTIME}")
      kor_part_cost("${suite}" 1 one_cost)
      kor_entry("${full}" "${full}" 1 ${one_cost} realtime)
    elseif(NOT KNOWN STREQUAL "" AND full MATCHES "${KNOWN}")
      kor_part_cost("${suite}" 1 one_cost)
      kor_entry("${full}" "${full}" 1 ${one_cost} sanitizer_known)
    else()
      list(APPEND pending "${full}")
    endif()
  endif()
endforeach()
kor_flush_suite()
kor_pack_flush()

file(WRITE "${OUT}" "${script}")
