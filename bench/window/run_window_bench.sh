#!/usr/bin/env bash
# User-interface stalls of the real program during long work, measured from
# outside. Each run starts Quillon from the build's application folder under
# its own Xvfb with a fresh HOME and virtual drives, drives the window as a
# user does (menus opened with the mouse and the keyboard, file dialogs typed
# into, buttons clicked, through xdotool), and runs stall_probe beside it: a
# _NET_WM_PING every 10 ms, answered by Qt on the user-interface thread.
#
#   bench/window/run_window_bench.sh [build-dir] [runs] [scenario...]
#
# Scenarios (default: all four, 10 runs each):
#   rip    a 74-minute virtual disc of ten tracks ripped to WAV
#   image  the same disc copied to a bin/cue image (Action > Rip in Bin/Cue)
#   burn   the disc's bin/cue burnt to a virtual blank CD-R (Action > Burn),
#          from the click on Burn until Close closes the burner again
#   cddb   a CDDB lookup against a server on 127.0.0.1 that answers each
#          request after 5 s
# For every run it prints the worst delay while the work runs (from the
# moment it is started, after any file dialog, to its end: the figure the goal
# of at most 50 ms is about) and the worst over the whole session, which also
# holds opening the menus and dialogs. The 783 MB disc is written once into
# $QUILLON_BENCH_DISC (default $TMPDIR/quillon-bench-window-disc).
# QUILLON_BENCH_KEEP=1 keeps each run's folder without its outputs (program
# log, probe samples: time sent and delay of every ping, and work_span: the
# work's start and end on the same clock).
set -euo pipefail

usage() { echo "usage: $(basename "$0") [build-dir] [runs] [rip|image|burn|cddb]..."; }
# The command line is checked before anything starts: an option is never
# taken for the build folder.
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
    -*) echo "$(basename "$0"): unknown option '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done
if [ $# -ge 2 ] && ! [[ $2 =~ ^[1-9][0-9]*$ ]]; then
  echo "$(basename "$0"): the number of runs must be a whole number from 1, not '$2'" >&2; usage >&2; exit 2
fi
for arg in "${@:3}"; do
  case $arg in
    rip|image|burn|cddb) ;;
    *) echo "$(basename "$0"): no scenario '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

if [ -z "${QUILLON_BENCH_IN_XVFB:-}" ]; then
  # Our own display, without a window manager: the probe takes that place.
  # The display server and the probe are the measuring instruments: where the
  # system allows it they run ahead of other programs, so that a busy machine
  # delays them less than it delays the program measured (which runs at the
  # usual priority).
  ahead=()
  nice -n -5 true 2>/dev/null && ahead=(nice -n -5)
  exec "${ahead[@]}" xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96" env QUILLON_BENCH_IN_XVFB=1 "$0" "$@"
fi

build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
shift $(($# < 2 ? $# : 2))
scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(rip image burn cddb)

tools=$build/bench/bench_window_tools
probe=$build/bench/stall_probe
appdir=$build/appdir
for f in "$tools" "$probe" "$appdir/quillon"; do
  [ -x "$f" ] || { echo "missing $f: build the targets quillon, stall_probe and bench_window_tools" >&2; exit 1; }
done
command -v xdotool >/dev/null || { echo "xdotool is needed" >&2; exit 1; }

disc_dir=${QUILLON_BENCH_DISC:-${TMPDIR:-/tmp}/quillon-bench-window-disc}
disc_cue=$("$tools" disc "$disc_dir" | tail -n 1)
sectors=333000
tracks=10

now() { "$tools" now; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.05
  done
}

# The window that has the keyboard focus differs from $1 (a dialog opened).
focus_moved() {
  local w
  w=$(xdotool getwindowfocus 2>/dev/null) || return 1
  [ -n "$w" ] && [ "$w" != "$1" ] && [ "$w" != 1 ]
}

# Opens the Action menu from the menu bar (a click on File, then Right) and
# chooses its item number $2 (separators do not count) in window $1.
action_menu() {
  xdotool mousemove --window "$1" 12 8 click 1
  sleep 0.3
  xdotool key Right
  local i
  for ((i = 1; i < $2; ++i)); do xdotool key Down; done
  xdotool key Return
}

# Clicks at dialog units ($2, $3) of dialog window $1 whose width is $4
# dialog units (units become pixels as 6/4 and 13/8 at 96 dpi, scaled with
# the window).
click_units() {
  local width
  width=$(xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p')
  local x y
  x=$(awk -v u="$2" -v w="$width" -v du="$4" 'BEGIN { s = w / (du * 6 / 4); printf "%d", u * 6 / 4 * s }')
  y=$(awk -v u="$3" -v w="$width" -v du="$4" 'BEGIN { s = w / (du * 6 / 4); printf "%d", u * 13 / 8 * s }')
  xdotool mousemove --window "$1" "$x" "$y" click 1
}

# Types a path into the file dialog that has the focus and accepts it. The
# dialog goes to the folder of a typed path by itself, a moment later; the
# name is typed again should it still be open after Return.
type_into_file_dialog() {
  local dialog
  dialog=$(xdotool getwindowfocus)
  xdotool type --delay 2 "$1"
  local try
  for try in 1 2 3; do
    sleep 1
    xdotool key Return
    wait_for 2 focus_moved "$dialog" && return 0
    xdotool key ctrl+a
    xdotool type --delay 2 "$(basename "$1")"
  done
  return 1
}

wav_done() {
  local n size
  n=$(find "$out" -name '*.wav' | wc -l)
  [ "$n" -eq $tracks ] || return 1
  size=$(find "$out" -name '*.wav' -printf '%s\n' | awk '{ s += $1 } END { print s }')
  [ "$size" -eq $((sectors * 2352 + tracks * 44)) ]
}

cddb_done() { grep -rqs "Bench Album" "$HOME/.config/Quillon/CDDB"; }

# Each scenario starts the work in window $1, sets work_start, and waits for
# the end of the work.
scenario_rip() {
  action_menu "$1" 4
  work_start=$(now)
  wait_for 300 wav_done
}

scenario_image() {
  action_menu "$1" 5
  wait_for 20 focus_moved "$1"
  type_into_file_dialog "$out/copy.bin" || return 1
  work_start=$(now)
  wait_for 300 test -f "$out/copy.cue"
}

scenario_burn() {
  action_menu "$1" 6
  wait_for 20 focus_moved "$1"
  local burner
  burner=$(xdotool getwindowfocus)
  sleep 0.5
  click_units "$burner" 323 29 340  # Browse
  wait_for 20 focus_moved "$burner"
  type_into_file_dialog "$disc_cue" || return 1
  sleep 1  # the analysis of the cue file and the medium enables Burn
  click_units "$burner" 39 230 340  # Burn
  work_start=$(now)
  wait_for 300 test -f "$out/burnt.cue" || return 1
  # The drive has the disc once its cue file is there; the burn goes on
  # (session closed, disc ejected, the dialog's controls given back) until
  # Close works again, so the work measured ends when a click on it closes
  # the dialog.
  wait_for 120 burner_closed "$burner" "$1"
}

# Clicks Close (disabled while burning) of burner $1 unless the focus is
# back on the main window $2; true once it is.
burner_closed() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$2" ] && return 0
  click_units "$1" 301 230 340  # Close
  sleep 0.1
  return 1
}

scenario_cddb() {
  action_menu "$1" 2
  work_start=$(now)
  wait_for 60 cddb_done
}

# One run of scenario $1: prints "<work s> <worst during the work> <worst in the session> <pings>".
run_once() {
  local scenario=$1
  HOME=$(mktemp -d "${TMPDIR:-/tmp}/quillon-bench-home-XXXXXX")
  export HOME XDG_CONFIG_HOME="$HOME/.config" XDG_RUNTIME_DIR="$HOME/run"
  mkdir -p "$XDG_CONFIG_HOME/Quillon" "$XDG_RUNTIME_DIR" "$HOME/out"
  chmod 700 "$XDG_RUNTIME_DIR"
  out=$HOME/out
  # English, the first-launch page already seen, WAV files straight into $out.
  printf '[SOFTWARE\\Quillon]\r\nLangue=1\r\nFirstLaunch=1\r\n' >"$XDG_CONFIG_HOME/Quillon/registry.ini"
  {
    printf '[SAUVEGARDE]\r\nChemin=%s\r\n[Output]\r\nRep=false\r\n' "$out"
    [ "$scenario" = cddb ] && printf '[CDDB]\r\nServeur=http://127.0.0.1:%s/\r\nAuto=false\r\n' "$cddb_port"
  } >"$XDG_CONFIG_HOME/Quillon/Ripper.ini"
  case $scenario in
    burn) export QUILLON_VIRTUAL_DRIVES="blank:cdr,image=$out/burnt" ;;
    *) export QUILLON_VIRTUAL_DRIVES="cue:$disc_cue" ;;
  esac
  export QUILLON_REAL_DRIVES=0

  (cd "$appdir" && exec nice -n $((-$(nice))) ./quillon) >"$HOME/quillon.log" 2>&1 &
  local pid=$!
  local main
  main=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name '^Quillon V' | head -n 1)
  sleep 1  # the window settles: start-up is not measured
  "$probe" --pid "$pid" --samples "$HOME/samples" >"$HOME/probe.out" 2>"$HOME/probe.err" &
  local probe_pid=$!
  wait_for 20 grep -qs "pinging window" "$HOME/probe.err"
  sleep 0.2
  local ok=1
  work_start=$(now)
  "scenario_$scenario" "$main" || ok=0
  local work_end
  work_end=$(now)
  sleep 0.2
  kill -TERM "$probe_pid"
  wait "$probe_pid" || true
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ $ok = 0 ]; then
    echo "failed: the $scenario run did not finish (files in $HOME)" >&2
    return 1
  fi
  awk -v from="$work_start" -v to="$work_end" '
    { if ($2 > all) all = $2; if ($1 >= from && $1 <= to && $2 > work) work = $2; n++ }
    END { printf "%.1f %.1f %.1f %d\n", (to - from) / 1000, work, all, n }' "$HOME/samples"
  if [ -n "${QUILLON_BENCH_KEEP:-}" ]; then
    echo "$work_start $work_end" >"$HOME/work_span"
    rm -rf "$HOME/out"
    echo "kept $HOME" >&2
  else
    rm -rf "$HOME"
  fi
}

cddb_port=
if [[ " ${scenarios[*]} " == *" cddb "* ]]; then
  port_file=$(mktemp)
  "$tools" cddb 5000 "$port_file" &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null || true' EXIT
  wait_for 10 test -s "$port_file"
  cddb_port=$(head -n 1 "$port_file")
  rm -f "$port_file"
fi

status=0
for scenario in "${scenarios[@]}"; do
  echo "== $scenario: $runs runs (worst user-interface stall, goal <= 50 ms in every run)"
  worsts=()
  for ((r = 1; r <= runs; ++r)); do
    if ! line=$(run_once "$scenario"); then
      status=1
      continue
    fi
    read -r seconds work all pings <<<"$line"
    printf '  run %2d: work %5.1f s, worst during the work %6.1f ms, worst in the session %6.1f ms (%d pings)\n' \
      "$r" "$seconds" "$work" "$all" "$pings"
    worsts+=("$work")
  done
  [ ${#worsts[@]} -eq 0 ] && continue
  printf '%s\n' "${worsts[@]}" | sort -g | awk -v s="$scenario" '
    { v[NR] = $1 } END {
      verdict = v[NR] <= 50 ? "met" : "missed"
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "  %s: worst per run min %.1f / median %.1f / max %.1f ms: goal %s\n", s, v[1], median, v[NR], verdict }'
done
exit $status
