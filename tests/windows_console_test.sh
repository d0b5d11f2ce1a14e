#!/usr/bin/env bash
# Runs zinsrechner.exe under wine on a real terminal (tmux) and types into
# it as a person would: lines with Enter, Ctrl+Z then Enter, and Ctrl+Z in
# the middle of a line. The program then reads from a console handle, not a
# file or a pipe. Each finished screen, as the terminal shows it, must equal
# its file in tests/fixtures/.
# Usage: tests/windows_console_test.sh WINE EXE   (WINEPREFIX set up already)
# With ZINS_UPDATE_SCREENS=1 it writes the fixtures instead of comparing.
set -euo pipefail
cd "$(dirname "$0")/.."
wine=$1
exe=$(realpath "$2")
socket=zins-wine-$$
tmux_() { tmux -u -f /dev/null -L "$socket" "$@"; }
trap 'tmux_ kill-server 2> /dev/null || true' EXIT

# Waits until the screen shows `text` (a fixed string), at most 60 s.
wait_for() {
  for _ in $(seq 600); do
    tmux_ capture-pane -p -J -t zins | grep -q -F -- "$1" && return 0
    sleep 0.1
  done
  echo "the screen never showed '$1':"
  tmux_ capture-pane -p -J -t zins
  return 1
}

# Runs one session: starts the program, then for each argument either waits
# for a text ("?text") or sends keys in tmux's notation ("1000 Enter").
# The suspend key is switched off, so Ctrl+Z reaches the console as 0x1A.
session() {
  local name=$1
  shift
  tmux_ new-session -d -s zins -x 100 -y 50 \
    "stty susp undef; '$wine' '$exe'; echo \"exit status \$?\"; sleep 600"
  for step in "$@"; do
    if [ "${step:0:1}" = "?" ]; then
      wait_for "${step:1}"
    else
      # shellcheck disable=SC2086  # words are separate keys
      tmux_ send-keys -t zins $step
    fi
  done
  wait_for "exit status"
  local screen
  screen=$(tmux_ capture-pane -p -J -t zins | sed -e 's/ *$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
  tmux_ kill-session -t zins
  local fixture=tests/fixtures/windows_console_$name.screen
  if [ "${ZINS_UPDATE_SCREENS:-}" = 1 ]; then
    printf '%s\n' "$screen" > "$fixture"
  elif ! diff -u "$fixture" <(printf '%s\n' "$screen"); then
    echo "windows console, $name: another screen"
    return 1
  fi
  echo "windows console, $name: as expected"
}

capital='?Kapital ein (in DM):'
rate='?Zinsatz ein (in  %):'
days='?Tage ein:'
closing='?zum Beenden'
# Typed lines; Enter alone is skipped and no prompt comes again.
session typed "$capital" "1000 Enter" "$rate" "5 Enter" "$days" "Enter" "30 Enter" \
  "$closing" "Enter" "B Enter"
# Ctrl+Z then Enter at the start of a line: input ends, the rest runs through.
session ctrl_z_line "$capital" "1000 Enter" "$rate" "C-z Enter"
# Ctrl+Z in a line cuts only the rest of that line; the next line is read.
session ctrl_z_midline "$capital" "1000 Space C-z 99 Space 99 Enter" "$rate" "5 Enter" \
  "$days" "30 Enter" "$closing" "B Enter"
