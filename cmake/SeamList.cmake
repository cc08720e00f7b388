# cmake -DPYTHON=... -DSCRIPT=scripts/gen-seams.py -DOUT=SeamList.inc -P SeamList.cmake
# Writes the seam list of the wiring test. --check keeps the source tree as it is (a stale
# docs/SEAMS.md is the doc test's business); the list is written either way.
execute_process(COMMAND ${PYTHON} ${SCRIPT} --check --list ${OUT} OUTPUT_QUIET ERROR_QUIET)
if(NOT EXISTS ${OUT})
  message(FATAL_ERROR "gen-seams.py wrote no seam list (${OUT})")
endif()
