#!/usr/bin/env bash
# Installs the Debian packages Quillon needs that are missing on this machine:
# one `apt-get update`, then only what is absent. Sourced by ./run and ./test.
quillon_packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-image-formats-plugins qt6-translations-l10n
  libflac-dev libvorbis-dev libogg-dev libmp3lame-dev libsoxr-dev libcurl4-openssl-dev zlib1g-dev libdeflate-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev libdiscid-dev nlohmann-json3-dev libtag1-dev
  libopusenc-dev libopusfile-dev libebur128-dev libmpg123-dev libsndfile1-dev
  flac vorbis-tools mpg123 bchunk cuetools lame id3v2 sox python3-mutagen opus-tools stress-ng ffmpeg
  xvfb xauth imagemagick xdotool python3 fonts-dejavu-core libxcb1-dev xdg-utils libglib2.0-bin
  dpkg-dev file desktop-file-utils appstream lintian
  clang libclang-rt-14-dev
  zlib1g-dev
)
# Only for the real-kernel drive test (QUILLON_TEST_QEMU=1): qemu boots this
# kernel, vhba is built against its headers.
quillon_qemu_packages=(
  qemu-system-x86 linux-image-amd64 linux-headers-amd64 busybox-static cpio genisoimage
)

quillon_install_deps() {
  local missing=()
  local wanted=("${quillon_packages[@]}")
  [ "${QUILLON_TEST_QEMU:-}" = 1 ] && wanted+=("${quillon_qemu_packages[@]}")
  local p
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "Please install as root: apt-get install ${missing[*]}" >&2
      return 1
    fi
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# quillon_build <build dir> [cmake options...]
# Compiles through ccache where it is installed, with paths taken relative to
# the source folder, so a fresh clone or another build folder reuses what an
# earlier build compiled.
quillon_build() {
  local build_dir=$1
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON "${launcher[@]}" "${@:2}" >/dev/null
  cmake --build "$build_dir" -j "$(nproc)"
}

# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for QUILLON_FUZZ_SECONDS seconds
# (default 4). Skipped where clang is not installed.
quillon_fuzz() {
  local build_dir=$1
  if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ not found: fuzz targets not run"
    return 0
  fi
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_WERROR=ON "${launcher[@]}" \
    -DQUILLON_FUZZ=ON -DQUILLON_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$build_dir" -j "$(nproc)" --target quillon_fuzzers
  local seconds=${QUILLON_FUZZ_SECONDS:-4}
  ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout $((seconds * 3 + 60))
}
