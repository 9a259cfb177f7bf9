#!/bin/sh
# Makes the Debian package from the build folder, installs it into a scratch
# root with `dpkg -x` and checks what a user and Debian's tools would see:
# every file in its place, library dependencies declared, no path of this
# build machine inside, the desktop entry and metadata valid, every icon size
# rendered, lintian silent (apart from the overrides the package carries), and
# the installed program starting offscreen with a virtual drive.
#   package_test.sh <build folder> <source folder>
set -eu
build=$(cd "$1" && pwd -P)
src=$(cd "$2" && pwd -P)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-package.XXXXXX")
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
id=org.quillon.Quillon

echo "== cpack"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack did not make the package"; }
deb=$(ls "$work"/out/quillon_*.deb)

echo "== control fields"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6svg6 libc6 qt6-qpa-plugins; do
  echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "1.9" ] || fail "version is not 1.9"

echo "== dpkg -x"
root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/quillon usr/lib/quillon/quillon usr/lib/quillon/libwnaspi32.so \
         usr/lib/quillon/Lang/VEL_English.lng usr/lib/quillon/doc/index.html \
         usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/man/man1/quillon.1.gz \
         usr/share/doc/quillon/copyright usr/share/doc/quillon/changelog.gz; do
  [ -f "$root/$f" ] || fail "the package has no $f"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || fail "no ${size}px icon"
  got=$(identify -format '%wx%h %[channels]' "$png")
  case "$got" in
    "${size}x${size} srgba"*) ;;
    *) fail "${size}px icon is $got" ;;
  esac
done

echo "== no path of the build machine"
for path in "$build" "$src"; do
  if grep -r -l -a -F "$path" "$root" >"$work/hits" 2>/dev/null; then
    cat "$work/hits"
    fail "the package names $path"
  fi
done

echo "== desktop entry and metadata"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"

echo "== the installed program"
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/quillon" --version | grep -qx "Quillon 1.9" ||
  fail "the installed launcher does not answer --version"
"$build/tools/quillon-mkdemo" "$work/demo" >/dev/null
home="$work/home"
mkdir -p "$home/.config/Quillon"
# A user who chose English before and has seen the first-launch page.
printf '[SOFTWARE\\Quillon]\nLangue=1\nFirstLaunch=1\n' >"$home/.config/Quillon/registry.ini"
cd "$work"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  QT_QPA_PLATFORM=offscreen QUILLON_REAL_DRIVES=0 QUILLON_VIRTUAL_DRIVES="cue:$work/demo/demo.cue" \
  "$root/usr/bin/quillon" >"$work/run.log" 2>&1 &
pid=$!
# It is up once it has loaded the drive-access manager of the package and
# read the virtual drive's disc image.
manager="$root/usr/lib/quillon/libwnaspi32.so"
up=""
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the installed program ended"; }
  if grep -qF "$manager" "/proc/$pid/maps" 2>/dev/null && [ -f "$home/.config/Quillon/Ripper.ini" ]; then
    up=1
    break
  fi
  sleep 0.2
done
[ -n "$up" ] || { cat "$work/run.log"; fail "the installed program did not load $manager"; }
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; fail "the installed program ended"; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

echo "== lintian"
if ! command -v lintian >/dev/null; then fail "lintian is not installed (scripts/deps.sh installs it)"; fi
lintian --display-info "$deb" >"$work/lintian.log" 2>&1 || true
# The "nam" override may go unused (see packaging/lintian-overrides).
if grep -E '^[EWI]: ' "$work/lintian.log" | grep -v 'mismatched-override spelling-error-in-binary nam name '; then
  fail "lintian remarks that are neither fixed nor overridden (packaging/lintian-overrides)"
fi
echo "package test passed"
