#!/bin/sh
# The help pages the program opens with its status reach the desktop's
# browser as files that exist and show the status, through the openers of a
# standard Linux desktop: under Xvfb, with a temporary configuration whose
# mimeapps.list makes a recording handler the default for text/html and
# file: URLs, the program (a fresh account: its first-launch page) opens the
# page through Qt, then `xdg-open` and `gio open` open the same address.
#
# help_links_test.sh <build dir>
set -u
build=$(cd "$1" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "${2:-}" != "--inside" ]; then
  for tool in xvfb-run xdg-open gio; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps.sh installs it)"
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$build" --inside
fi

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The recording handler: each argument it is started with, one per line.
mkdir -p "$work/home" "$work/config/Quillon" "$work/data/applications"
record="$work/record.txt"
cat >"$work/record.sh" <<EOF
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a" >>"$record"; done
EOF
chmod +x "$work/record.sh"
cat >"$work/data/applications/recorder.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$work/record.sh %u
MimeType=text/html;x-scheme-handler/file;
NoDisplay=true
EOF
printf '[Default Applications]\ntext/html=recorder.desktop\nx-scheme-handler/file=recorder.desktop\n' \
  >"$work/config/mimeapps.list"
# A user who chose English before and has not seen the first-launch page.
printf '[SOFTWARE\\Quillon]\nLangue=1\n' >"$work/config/Quillon/registry.ini"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_DATA_DIRS="$work/data:/usr/share"
unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP DESKTOP_SESSION BROWSER KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

# Waits until the handler was started, then checks that it got an existing
# file (a path or a file: URL) that shows the status.
check_opened() {
  what=$1
  for _ in $(seq 1 150); do
    [ -s "$record" ] && break
    sleep 0.2
  done
  [ -s "$record" ] || fail "$what: the handler was never started"
  target=$(head -n 1 "$record")
  case "$target" in
    file://*) target=$(printf '%s' "${target#file://}" | sed 's/%20/ /g') ;;
  esac
  [ -f "$target" ] || fail "$what: the handler got \"$(head -n 1 "$record")\", which names no file"
  grep -qF 'data-query="?ASPI=ASPI ok.|Mirelda' "$target" || fail "$what: $target does not carry the status"
  grep -qF "<base href=\"file://$build/appdir/doc/\">" "$target" || fail "$what: $target does not link into the help folder"
  echo "$what: opened $target"
  opened=$target
  rm -f "$record"
}

# The program: its first-launch page, opened through Qt on the X display.
cd "$build/appdir" || fail "no application folder in $build"
QT_QPA_PLATFORM=xcb QUILLON_REAL_DRIVES=0 QUILLON_VIRTUAL_DRIVES= ./quillon >"$work/run.log" 2>&1 &
pid=$!
check_opened "the program's first-launch page"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""

# The desktop's own openers, with the address the program opens.
xdg-open "file://$opened" || fail "xdg-open failed"
check_opened "xdg-open"
gio open "file://$opened" || fail "gio open failed"
check_opened "gio open"
echo "help links test passed"
