# Unity (jumbo) builds and warnings-as-errors for the product targets, the program, bench/
# and fuzz/. The tests/ executables are left alone here; they get their own switch.
#   include(cmake/Unity.cmake) before the folders, kor_unity_apply() after the last of them.
# A folder's targets are found by walking the directory tree, so a new target joins without
# an edit here.
option(KOR_UNITY "Build product, bench and fuzz targets as unity (jumbo) sources" ON)
option(KOR_WERROR "Treat warnings in product code as errors (not tests, bench or fuzz)" OFF)
# Sources per unity file: measured on korstudio (docs/ARCHITECTURE.md, "Build").
set(KOR_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity file")

# Files that cannot share a unity file, with the reason. Paths from the source root.
set(kor_unity_skips
)

function(_kor_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kor_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_kor_compiled_targets dir out)
  _kor_collect_targets(${dir} all)
  set(kept)
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      list(APPEND kept ${t})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(kor_unity_apply)
  get_property(top_dirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  set(product)
  set(tools)
  foreach(dir IN LISTS top_dirs)
    _kor_compiled_targets(${dir} targets)
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
      continue()
    elseif(dir MATCHES "^${PROJECT_SOURCE_DIR}/(bench|fuzz)(/|$)")
      list(APPEND tools ${targets})
    else()
      list(APPEND product ${targets})
    endif()
  endforeach()
  if(KOR_WERROR)
    foreach(t IN LISTS product)
      target_compile_options(${t} PRIVATE -Werror)
    endforeach()
  endif()
  # GCC 12 at -O3 reports overlapping copies inside its own string header for "text" + a
  # temporary string, which cannot overlap; later releases no longer do.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    foreach(t IN LISTS product)
      target_compile_options(${t} PRIVATE -Wno-restrict)
    endforeach()
  endif()
  if(NOT KOR_UNITY)
    return()
  endif()
  foreach(t IN LISTS product tools)
    kor_unity_sources(${t} ${KOR_UNITY_BATCH_SIZE})
  endforeach()
endfunction()

# Unity sources written by cmake/UnityBatches.py: they include each source by its path relative
# to the build folder (CMake's own unity files name them by absolute path, which no other
# clone's compiler cache could serve), and two files that define the same file-scope name go
# to different ones. A source with options or definitions of its own compiles alone.
find_package(Python3 COMPONENTS Interpreter QUIET)
function(kor_unity_sources target size)
  if(NOT Python3_Interpreter_FOUND)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(merged)
  foreach(s IN LISTS sources)
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE abs)
    if(NOT abs MATCHES "\\.cpp$" OR abs MATCHES "^${CMAKE_BINARY_DIR}/")
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    get_source_file_property(options ${abs} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(definitions ${abs} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    get_source_file_property(alone ${abs} TARGET_DIRECTORY ${target} KOR_NO_UNITY)
    if(options OR definitions OR alone OR rel IN_LIST kor_unity_skips)
      continue()
    endif()
    list(APPEND merged ${abs})
  endforeach()
  list(REMOVE_DUPLICATES merged)
  list(LENGTH merged count)
  if(count LESS 2)
    return()
  endif()
  # In a fuzz build each unity file defines a variable of its own, visible outside it: the
  # address sanitizer lets the linker drop a file's unused globals (vtables, tables of handlers,
  # and with them all the code only they reach, its coverage counters too) only in a file that
  # exports a symbol of no group, and the coverage instrumentation puts every function in a
  # group of its own.
  set(marker)
  if(KOR_FUZZ)
    set(marker --marker kor_unity_${target})
  endif()
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/UnityBatches.py
                          ${marker} ${size} ${binary_dir}/${target}_unity ${merged}
                  OUTPUT_VARIABLE unity_sources RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cmake/UnityBatches.py failed for ${target}")
  endif()
  set_source_files_properties(${merged} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${unity_sources})
  # A changed source may change its batch.
  set_property(DIRECTORY ${source_dir} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${merged}
               ${PROJECT_SOURCE_DIR}/cmake/UnityBatches.py)
endfunction()
