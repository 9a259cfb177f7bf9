#!/usr/bin/env bash
# The house's layers, drawn from the includes:
# - the layers below the windows include neither the window code nor a Qt
#   Widgets header: drives, ripping, CDDB, burning and the core run without a
#   display (only app/, toolkit/, tageditor/ and the ui/ folders of a layer
#   use widgets);
# - only app/ (the top: start-up, main window, its commands) includes app/;
#   a feature's windows reach the main window through small interfaces;
# - the window toolkit (toolkit/) knows no feature and no main window;
# - no two folders use each other, directly or through others (the folder
#   graph of the includes has no loop);
# - no two components use each other, directly or through others: a
#   component is a source file and its header (X.cpp and X.h in one folder),
#   and it uses another when one of its files includes the other's header.
set -uo pipefail
cd "$(dirname "$0")/.."

qt_widgets_dir=$(find /usr/include -maxdepth 3 -type d -path '*qt6/QtWidgets' 2>/dev/null | head -n1)
layers=(core mmc drive rip cddb musicbrainz verify burn drivecmd vdrive wnaspi32 platform lame_enc)
windows=(toolkit app tageditor cddb/ui musicbrainz/ui rip/ui burn/ui platform/ui)
status=0

# The folder a source file belongs to: its top folder, or <top>/ui for the
# window side of a layer.
folder_of() {
  case "$1" in
    */ui/*) echo "${1%%/*}/ui" ;;
    *) echo "${1%%/*}" ;;
  esac
}

# Every include of a project header in the layers and windows, as
# "file header" lines.
includes() {
  local dir
  for dir in "${layers[@]}" toolkit app tageditor; do
    [ -d "$dir" ] || continue
    find "$dir" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
      xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include' |
      sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1 \2/'
  done
}

edges=$(mktemp)
components=$(mktemp)
trap 'rm -f "$edges" "$edges.loop" "$components" "$components.loop"' EXIT
# Project headers (a file of ours) for the folder graph.
project_headers=$(find "${layers[@]}" toolkit app tageditor -type f -name '*.h' 2>/dev/null)
# The Qt Widgets headers by name, for the layers below the windows.
widget_headers=""
[ -n "$qt_widgets_dir" ] && widget_headers=$(ls "$qt_widgets_dir")

includes | awk -v windows="${windows[*]}" -v edges="$edges" -v components="$components" \
    -v project="$project_headers" -v widgets="$widget_headers" '
  function component_of(path) {
    sub(/\.[^.\/]*$/, "", path)
    return path
  }
  function folder_of(path,   top) {
    top = path; sub(/\/.*/, "", top)
    if (path ~ /^[^\/]+\/ui\//) return top "/ui"
    return top
  }
  BEGIN {
    n = split(windows, w, " "); for (i = 1; i <= n; i++) is_window[w[i]] = 1
    n = split(project, p, "\n"); for (i = 1; i <= n; i++) is_project[p[i]] = 1
    n = split(widgets, q, "\n"); for (i = 1; i <= n; i++) is_widget[q[i]] = 1
    status = 0
  }
  {
    file = $1; header = $2; from = folder_of(file); bad = ""
    if (!(from in is_window)) {
      if (header ~ /^app\//) bad = "window code"
      else if (header ~ /^QtWidgets\// || header in is_widget) bad = "Qt Widgets"
    }
    if (from != "app" && header ~ /^app\//) bad = "the main window'"'"'s code, outside app/"
    if (from == "toolkit" && header ~ /^(app|cddb|rip|burn|drive|drivecmd|verify|tageditor)\//)
      bad = "a feature, from the window toolkit"
    if (bad != "") { print "layer check: " file " includes " header " (" bad ")" > "/dev/stderr"; status = 1 }
    if (header in is_project) {
      to = folder_of(header)
      if (from != to) print from, to > edges
      if (component_of(file) != component_of(header)) print component_of(file), component_of(header) > components
    }
  }
  END { exit status }' || status=1

# A loop of folders: tsort names the folders on it.
if ! sort -u "$edges" | tsort >/dev/null 2>"$edges.loop"; then
  echo "layer check: folders that use each other:" >&2
  sed 's/^/  /' "$edges.loop" >&2
  status=1
fi

# A loop of components (a file and its header): tsort names the members of
# each loop it meets.
if ! sort -u "$components" | tsort >/dev/null 2>"$components.loop"; then
  echo "layer check: components that use each other:" >&2
  sed -e 's/^tsort: -: input contains a loop:$/  loop:/' -e 's/^tsort: /    /' "$components.loop" >&2
  status=1
fi

[ $status -eq 0 ] && echo "layer check: layers below the windows include no window code, only app/ includes app/, no folders or components use each other"
exit $status
