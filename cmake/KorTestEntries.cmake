# Run after a test program is linked (cmake -P): lists its cases and writes the ctest entries
# for them to OUT. The cases of one suite share an entry (up to CHUNK of them; a larger suite is
# split into "<suite>#2", "<suite>#3" ...), and the program runs each case of the entry in a
# process of its own (--kor_each_case_apart, tests/support/TestMain.cpp). A case whose full name
# matches REALTIME or KNOWN keeps an entry of its own under its full name, with that label.
# In: PARAMS, a file that sets EXE, OUT, WORKDIR, ENV (the entries' environment), REALTIME,
# KNOWN and CHUNK (written at configure time: regexes and lists survive no command line).
include("${PARAMS}")
execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
# Only names matter; a parameter's printed value (after '#') may hold list separators.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(script "")
set(suite "")
set(pending "")

# Writes one entry: name, the --gtest_filter, its case count and its label. COST orders a run
# without a history of its own (a fresh clone, CI): the longest entries start first, so the last
# ones to finish are short and every core stays busy to the end. A case of the running program
# costs about three of another (median wall time per case in the test build).
macro(kor_entry entry filter count label)
  math(EXPR timeout "120 * ${count} + 60")
  # No regex here: a match would overwrite the CMAKE_MATCH_1 of the caller's suite line.
  string(FIND "${entry}" "/" slash)
  math(EXPR slash "${slash} + 1")
  string(SUBSTRING "${entry}" ${slash} -1 base)
  string(FIND "${base}" "Program" program)
  if(program EQUAL 0)
    math(EXPR cost "3 * ${count}")
  else()
    set(cost ${count})
  endif()
  string(APPEND script
    "add_test([==[${entry}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==] --kor_each_case_apart)\n"
    "set_tests_properties([==[${entry}]==] PROPERTIES LABELS ${label} TIMEOUT ${timeout} COST ${cost} "
    "WORKING_DIRECTORY [==[${WORKDIR}]==] ENVIRONMENT [==[${ENV}]==])\n")
endmacro()

# The suite's cases that share entries, CHUNK at a time.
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
          kor_entry("${suite}" "${filter}" ${count} unit)
        else()
          kor_entry("${suite}#${part}" "${filter}" ${count} unit)
        endif()
        math(EXPR part "${part} + 1")
        set(filter "")
        set(count 0)
      endif()
    endforeach()
    if(count GREATER 0)
      if(part EQUAL 1)
        kor_entry("${suite}" "${filter}" ${count} unit)
      else()
        kor_entry("${suite}#${part}" "${filter}" ${count} unit)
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
      kor_entry("${full}" "${full}" 1 realtime)
    elseif(NOT KNOWN STREQUAL "" AND full MATCHES "${KNOWN}")
      kor_entry("${full}" "${full}" 1 sanitizer_known)
    else()
      list(APPEND pending "${full}")
    endif()
  endif()
endforeach()
kor_flush_suite()

file(WRITE "${OUT}" "${script}")
