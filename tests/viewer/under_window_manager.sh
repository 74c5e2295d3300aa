#!/bin/sh
# Runs a test program on a virtual X display of its own with a window manager (openbox), as a
# user's desktop has one. Exit status 77 (skipped) when a tool is missing.
if [ "$1" != "--inside" ]; then
  for tool in xvfb-run openbox xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
  done
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inside "$@"
fi
shift
# The window manager's own settings stay out of the user's folders.
wm_home=$(mktemp -d) || exit 1
trap 'kill "$wm" 2>/dev/null; rm -rf "$wm_home"' EXIT
HOME="$wm_home" XDG_CONFIG_HOME="$wm_home" openbox --sm-disable --startup "touch $wm_home/ready" &
wm=$!
tries=0
while [ ! -e "$wm_home/ready" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 600 ] && { echo "the window manager did not start"; exit 1; }
  sleep 0.1
done
QT_QPA_PLATFORM=xcb "$@"
