# Sourced by the build scripts. The tests' precompiled headers reach the compiler cache only
# when it may ignore the header's time stamps and the macros a precompiled header was made with.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
