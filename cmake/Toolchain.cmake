# ccache and a fast linker (lld) when present; sanitizer builds on request.
find_program(KOR_CCACHE ccache)
if(KOR_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KOR_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KOR_CCACHE})
endif()
# lld rather than mold: Debian's mold 1.10 can leave the read-only-after-relocation range
# on an unmapped page, and the binary then refuses to start.
find_program(KOR_LLD ld.lld)
if(KOR_LLD)
  add_link_options(-fuse-ld=lld)
endif()
set(KOR_SANITIZE "" CACHE STRING "Sanitizer to build with (address, undefined, ...)")
if(KOR_SANITIZE)
  add_compile_options(-fsanitize=${KOR_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KOR_SANITIZE})
  # Under ThreadSanitizer the ifunc resolvers of target_clones run before its runtime is up and
  # crash the program at load: the cloned functions are built once, plainly.
  if(KOR_SANITIZE MATCHES "thread")
    add_compile_definitions(KOR_NO_TARGET_CLONES KOR_THREAD_SANITIZER)
    # Its runtime does not model fences; the seqlocks that use one copy only atomics, which it
    # never reports.
    add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  endif()
endif()
