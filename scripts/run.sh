#!/usr/bin/env bash
# Starts Merrow on the simulated card: installs what is missing, builds
# build-release/ (Release) and runs the program, on the display when it
# answers, else (or with --xvfb) on an X server of its own.
#
#   scripts/run.sh [--cards LIST] [--vtr] [--xvfb] [--home DIR] [--no-build] [--build-dir DIR] [-- ARGS]
#
#   --cards LIST     the simulated cards, presets separated by commas: heron, crest, oem, brio,
#                    or none (MERROW_SIM_CARDS; one heron without it)
#   --vtr            a simulated deck on the first card's RS-422 port and input 1 (MERROW_SIM_VTR=1)
#   --xvfb           an X server of its own even when $DISPLAY answers
#   --home DIR       settings and data in DIR (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME)
#   --no-build       run what is built
#   --build-dir DIR  the build to run (default build-release)
#   -- ARGS          passed to the program
#
# Under its own X server, settings and data live in <build>/run/home (kept
# between runs), never the user's own, and a screenshot of the screen is
# taken every 2 s into <build>/run/screen.png. There the scripting server is
# switched on at a free port of 127.0.0.1, and the line to end Merrow through
# it is printed ("curl http://127.0.0.1:<port>/app/quit"). Ctrl+C closes
# Merrow as its close button does; the script ends with Merrow's exit code.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"
do_build=1
own_xvfb=0
home=""

usage() {
  sed -n '6,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit "${1:-2}"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --cards) [ $# -ge 2 ] || usage; export MERROW_SIM_CARDS="$2"; shift 2 ;;
    --vtr) export MERROW_SIM_VTR=1; shift ;;
    --xvfb) own_xvfb=1; shift ;;
    --home) [ $# -ge 2 ] || usage; home="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --build-dir) [ $# -ge 2 ] || usage; build="$(realpath -m -- "$2")"; shift 2 ;;
    --) shift; break ;;
    -h|--help) usage 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage ;;
  esac
done

if [ "$do_build" = 1 ]; then
  bash "$root/scripts/deps.sh"
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
  # The program brings the codec libraries it loads with it.
  cmake --build "$build" -j"$(nproc)" --target merrow
fi
program="$build/merrow"
if [ ! -x "$program" ]; then
  echo "run.sh: $program is not built" >&2
  exit 1
fi

xvfb_pid=""
shots_pid=""
xdir=""
cleanup() {
  # Each leads a session of its own (setsid): its group goes with it, the
  # loop's sleep and import included.
  if [ -n "$shots_pid" ]; then kill -- "-$shots_pid" 2>/dev/null || true; wait "$shots_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill -- "-$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$xdir" ]; then rm -rf -- "$xdir"; fi
}
trap cleanup EXIT

if [ "$own_xvfb" = 0 ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  :
else
  own_xvfb=1
  # Only clients with this cookie may connect: without it any local user's
  # client could watch and drive the windows. One entry for any display
  # (FamilyWild), since Xvfb picks its number itself.
  xdir="$(mktemp -d "${TMPDIR:-/tmp}/merrow-run-XXXXXX")"
  chmod 700 "$xdir"
  hex() { od -An -tx1 | tr -d ' \n'; }
  protocol="MIT-MAGIC-COOKIE-1"
  printf 'ffff 0000  0000  %04x %s %04x %s\n' "${#protocol}" "$(printf '%s' "$protocol" | hex)" 16 \
    "$(head -c 16 /dev/urandom | hex)" >"$xdir/entry"
  : >"$xdir/Xauthority"
  xauth -q -f "$xdir/Xauthority" nmerge "$xdir/entry"
  rm -f -- "$xdir/entry"
  export XAUTHORITY="$xdir/Xauthority"
  mkfifo "$xdir/displayfd"
  # A session of its own, so that Ctrl+C in this terminal reaches Merrow only.
  # -noreset: a server resets when its last client leaves (each screenshot,
  # and Merrow at its end), and a reset holds off the stop for a second.
  setsid Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$XAUTHORITY" -screen 0 1920x1080x24 \
    3>"$xdir/displayfd" </dev/null >"$xdir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  number=""
  read -r -t 10 number <"$xdir/displayfd" || true
  if [ -z "$number" ]; then
    echo "run.sh: Xvfb did not start:" >&2
    cat "$xdir/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  mkdir -p "$build/run"
  if [ -z "$home" ]; then home="$build/run/home"; fi
  screen="$build/run/screen.png"
  setsid bash -c 'while sleep 2; do import -window root "$1.tmp.png" 2>/dev/null && mv -f "$1.tmp.png" "$1"; done' \
    run-screenshots "$screen" </dev/null >/dev/null 2>&1 &
  shots_pid=$!
fi

if [ -n "$home" ]; then
  mkdir -p "$home"
  home="$(cd "$home" && pwd)"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
fi

scripting_port=""
if [ "$own_xvfb" = 1 ]; then
  # Scripting on in this run's own settings (never the user's: the home is
  # the run's), at a port that is free now. The settings file is the
  # toolkit's INI file; only the two keys of the [prefs] group change.
  scripting_port="$(python3 - "$XDG_CONFIG_HOME/QOV/Merrow.conf" <<'PY'
import os, socket, sys
path = sys.argv[1]
probe = socket.socket()
probe.bind(('127.0.0.1', 0))
port = probe.getsockname()[1]
probe.close()
wanted = {'scripting_enable_key': '1', 'scripting_port_key': str(port)}
lines = open(path, encoding='utf-8').read().splitlines() if os.path.exists(path) else []
out, group, done = [], None, set()
def finish_prefs():
    # Before the blank lines that close the group.
    blanks = 0
    while out and not out[-1].strip():
        out.pop()
        blanks += 1
    for key, value in wanted.items():
        if key not in done:
            out.append(key + '=' + value)
            done.add(key)
    out.extend([''] * blanks)
for line in lines:
    stripped = line.strip()
    if stripped.startswith('[') and stripped.endswith(']'):
        if group == 'prefs':
            finish_prefs()
        group = stripped[1:-1]
    elif group == 'prefs' and '=' in line and line.split('=', 1)[0].strip() in wanted:
        key = line.split('=', 1)[0].strip()
        if key in done:
            continue
        line = key + '=' + wanted[key]
        done.add(key)
    out.append(line)
if group == 'prefs':
    finish_prefs()
if len(done) < len(wanted):
    if out and out[-1].strip():
        out.append('')
    out.append('[prefs]')
    finish_prefs()
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path + '.tmp', 'w', encoding='utf-8') as f:
    f.write('\n'.join(out) + '\n')
os.replace(path + '.tmp', path)
print(port)
PY
)"
fi

echo "Display: $DISPLAY, XAUTHORITY: ${XAUTHORITY:-(none)}"
if [ "$own_xvfb" = 1 ]; then echo "Screenshot every 2 s: $screen"; fi
echo "Settings and data: ${XDG_CONFIG_HOME:-$HOME/.config}, ${XDG_DATA_HOME:-$HOME/.local/share}"
if [ -n "$scripting_port" ]; then echo "Scripting: curl http://127.0.0.1:$scripting_port/app/quit"; fi
echo "Ctrl+C closes Merrow as its close button does"

# Merrow runs as a child, so that the clean-up above runs when it ends. The
# terminal's Ctrl+C reaches it directly (the same process group): passing
# it on as well would be the second signal, which ends Merrow at once. A
# TERM sent to this script is passed on.
# A job started with "&" here would ignore SIGINT until Merrow installs its
# own handler; env gives it the default action back for start-up.
env --default-signal=INT "$program" "$@" &
merrow_pid=$!
trap ':' INT
trap 'kill -TERM "$merrow_pid" 2>/dev/null || true' TERM
status=0
while :; do
  wait "$merrow_pid" && status=0 || status=$?
  # A trapped signal interrupts wait; Merrow is still closing.
  if ! kill -0 "$merrow_pid" 2>/dev/null; then break; fi
done
exit "$status"
