# The product's targets from the architecture table (cmake/Architecture.cmake):
#   kor_library(<name> [SHARED] [SOURCES <file>...])   a static library, its product links from
#                                             the table; SHARED: one shared copy per process
#                                             that every binary of the product links, with all
#                                             its symbols visible (the window layer the panel
#                                             library and the program share; static in a
#                                             fuzz build, see _kor_add_shared_library)
#   kor_program(<name> [SOURCES <file>...])   an executable, the same
# A folder's CMakeLists.txt adds sources, definitions and outside libraries; it never links a
# product target itself (kor_architecture_check stops the configure step if one does).

function(kor_arch name folder tier level)
  cmake_parse_arguments(A "PROGRAM" "" "UPWARD;UPWARD_HEADERS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KOR_ARCH_TARGETS ${name})
  set_property(GLOBAL PROPERTY KOR_ARCH_FOLDER_${name} ${folder})
  set_property(GLOBAL PROPERTY KOR_ARCH_PROGRAM_${name} ${A_PROGRAM})
  # UPWARD dependencies are linked like the others; UPWARD_HEADERS names headers only.
  set(deps ${A_UNPARSED_ARGUMENTS} ${A_UPWARD})
  set_property(GLOBAL PROPERTY KOR_ARCH_DEPS_${name} "${deps}")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Architecture.cmake)

function(_kor_arch_target name)
  get_property(folder GLOBAL PROPERTY KOR_ARCH_FOLDER_${name})
  if(NOT folder)
    message(FATAL_ERROR "${name} is not in the architecture table (cmake/Architecture.cmake)")
  endif()
  if(NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL "${PROJECT_SOURCE_DIR}/${folder}")
    file(RELATIVE_PATH here "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    message(FATAL_ERROR "${name} belongs in ${folder}/ by the architecture table, not in ${here}/")
  endif()
  get_property(deps GLOBAL PROPERTY KOR_ARCH_DEPS_${name})
  set(_kor_deps "${deps}" PARENT_SCOPE)
endfunction()

# A fuzz build makes the shared libraries static: a fuzz target then links only the functions
# of them it can reach (--gc-sections), and with them only their coverage counters, which
# libFuzzer clears and scans after every input (loaded whole, a shared library brings every
# counter it has). The target holds the one copy of each library's state, as a process does.
# The objects compile exactly as for the shared library (position-independent, the
# <target>_EXPORTS definition; the visibility is set by the caller), so the code is the same
# and the compiler cache hits.
function(_kor_add_shared_library name)
  if(KOR_FUZZ)
    add_library(${name} STATIC ${ARGN})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    string(MAKE_C_IDENTIFIER "${name}_EXPORTS" export_symbol)
    target_compile_definitions(${name} PRIVATE ${export_symbol})
  else()
    add_library(${name} SHARED ${ARGN})
  endif()
endfunction()

function(kor_library name)
  cmake_parse_arguments(L "SHARED" "" "SOURCES" ${ARGN})
  _kor_arch_target(${name})
  if(L_SHARED)
    _kor_add_shared_library(${name} ${L_SOURCES})
  else()
    add_library(${name} STATIC ${L_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(_kor_deps)
    target_link_libraries(${name} PUBLIC ${_kor_deps})
  endif()
endfunction()

function(kor_program name)
  cmake_parse_arguments(L "" "" "SOURCES" ${ARGN})
  _kor_arch_target(${name})
  add_executable(${name} ${L_SOURCES})
  target_link_libraries(${name} PRIVATE ${_kor_deps})
endfunction()

# After every folder: each table row is built, no folder defines a target the table lacks, and
# the product links each target really has go to a file scripts/check-arch.py compares with the
# table (so a link planted in a folder's CMakeLists.txt is caught as well as one in the table).
function(kor_architecture_check out)
  get_property(targets GLOBAL PROPERTY KOR_ARCH_TARGETS)
  set(folders "")
  set(text "# target: the product targets it links (written by the configure step)\n")
  foreach(t IN LISTS targets)
    if(NOT TARGET ${t})
      message(FATAL_ERROR "${t} is in the architecture table but no folder builds it")
    endif()
    get_property(folder GLOBAL PROPERTY KOR_ARCH_FOLDER_${t})
    list(APPEND folders ${folder})
    get_target_property(libs ${t} LINK_LIBRARIES)
    set(product "")
    foreach(l IN LISTS libs)
      if(l IN_LIST targets)
        list(APPEND product ${l})
      endif()
    endforeach()
    list(JOIN product " " product)
    string(APPEND text "${t}: ${product}\n")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    get_property(defined DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS defined)
      if(NOT t IN_LIST targets)
        message(FATAL_ERROR "${folder}/ builds ${t}, which is not in the architecture table")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${out} "${text}")
endfunction()

# A shared library of the table (one copy per process for every user that loads it). Only
# symbols marked with default visibility leave it; the static product libraries linked into it
# stay inside.
function(kor_shared_library name)
  cmake_parse_arguments(L "" "" "SOURCES" ${ARGN})
  _kor_arch_target(${name})
  _kor_add_shared_library(${name} ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL")
  if(_kor_deps)
    target_link_libraries(${name} PRIVATE ${_kor_deps})
  endif()
endfunction()
