#!/usr/bin/env bash
# Runs a command on a desktop of its own: a virtual X screen (Xvfb, 1280 x 800 unless
# QRP_SCREEN says otherwise) with a window manager (openbox), so that windows are
# decorated and maximizing takes effect as on a user's desktop. Both are stopped when
# the command ends; the command's exit code is this script's.
#   scripts/with-desktop.sh <command> [args...]
set -uo pipefail
screen="${QRP_SCREEN:-1280x800x24}"
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "with-desktop: $tool is not installed" >&2; exit 2; }
done

# A display number nobody uses: the lock files of running X servers tell which are taken.
display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "with-desktop: no free display" >&2; exit 2; }

Xvfb "$display" -screen 0 "$screen" -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

export DISPLAY="$display"
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.05
done
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The window manager is ready once it has claimed the screen's manager selection.
for _ in $(seq 1 100); do
  if command -v xprop >/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
  sleep 0.05
done

unset QT_QPA_PLATFORM
"$@"
