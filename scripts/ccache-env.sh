# Sourced by the build scripts: one compiler cache for every clone of the repository on this
# machine. Paths are rewritten relative to the clone and the working directory is not hashed,
# so a fresh clone (CI after a session) reuses the objects the session compiled. The tests'
# precompiled headers reach the cache only when it may ignore the header's time stamps and
# the macros a precompiled header was made with.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  # Holds the test build and the program build of several clones at once.
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-40G}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
