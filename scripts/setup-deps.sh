#!/usr/bin/env bash
# Installs every Debian package the build and the tests need; only what is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache lld pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libsndfile1-dev sndfile-programs sox libasound2-data rubberband-cli
  qt6-base-dev fonts-liberation fonts-dejavu-core xvfb xauth
  libasound2-dev libjack-jackd2-dev jackd2 zlib1g-dev
  libfftw3-dev
  libmpg123-dev libvorbis-dev libogg-dev libmp3lame-dev mpg123 vorbis-tools lame ffmpeg
  libavcodec-dev libavformat-dev libswresample-dev libavutil-dev libswscale-dev
  imagemagick
  libltc-dev
  liblilv-dev lv2-dev lilv-utils lsp-plugins-vst lsp-plugins-lv2 swh-lv2 x42-plugins mda-lv2
  libx11-dev
  libcdio-dev libcdio-paranoia-dev libcdio-utils libburn-dev cdrdao unrtf
  python3-mido timidity freepats midicsv
  libxml2-utils poppler-utils
  libssl-dev libcurl4-openssl-dev python3-pyftpdlib
  media-types
  desktop-file-utils dbus-daemon python3-dbus python3-gi
  libsmbclient-dev samba smbclient
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "setup-deps: missing packages (${missing[*]}); run as root or install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
