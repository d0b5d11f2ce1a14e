#!/usr/bin/env bash
# The web page with the Orca screen reader, in Chromium and in Firefox, as
# a blind user meets it (web/tests/screen_reader_test.mjs): a display (Xvfb), a
# D-Bus session with the accessibility bus, speech-dispatcher speaking to
# no sound card, and Orca, whose speech is recorded. What Orca said goes to
# build/web-build/screenshots/speech_ENGINE.txt, and Orca's whole record
# of the run to orca_ENGINE.txt.gz beside it.
# Usage: .ci/screen_reader_test.sh [chromium|firefox]... (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
engines=("$@")
[ ${#engines[@]} -gt 0 ] || engines=(chromium firefox)
.ci/install_deps.sh web firefox screenreader
source web/tools/tools_env.sh
.ci/configure web
cmake --build --preset web
out=$root/build/web-build/screenshots
mkdir -p "$out"
# Orca's timing varies from run to run (how soon it takes the focus, when
# it switches to its focus mode): an engine passes when one of three runs
# does, and every failed run is shown.
run_engine() {
  local engine=$1 status=0 work
  work=$(mktemp -d)
  # A home of its own: speech-dispatcher's settings (sound to a null
  # device, or Orca stalls after its first long utterance), Orca's.
  mkdir -p "$work/home/.config/speech-dispatcher"
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$work/home/.asoundrc"
  cp /etc/speech-dispatcher/speechd.conf "$work/home/.config/speech-dispatcher/"
  printf 'AudioOutputMethod "alsa"\nDefaultModule espeak-ng\nLogDir "%s"\n' "$work/speechd" \
    >> "$work/home/.config/speech-dispatcher/speechd.conf"
  mkdir -p "$work/speechd"
  HOME=$work/home ZINS_ENGINE=$engine ZINS_WORK=$work xvfb-run -a -s '-screen 0 1280x1024x24' \
    dbus-run-session -- bash -c '
      set -u
      /usr/libexec/at-spi-bus-launcher --launch-immediately &
      sleep 1
      speech-dispatcher -d -t 0 -C "$HOME/.config/speech-dispatcher"
      orca --replace --debug-file="$ZINS_WORK/orca.txt" > "$ZINS_WORK/orca.out" 2>&1 &
      orca=$!
      sleep 5
      status=0
      web/tools/serve_page.py build/web node web/tests/screen_reader_test.mjs drive "$ZINS_ENGINE" \
        "$ZINS_WORK/steps.json" || status=$?
      # Orca writes the rest of its record as it ends.
      kill -TERM $orca 2> /dev/null || true
      for _ in $(seq 50); do kill -0 $orca 2> /dev/null || break; sleep 0.2; done
      pkill -f "speech-dispatcher -d -t 0 -C $HOME" || true
      node web/tests/screen_reader_test.mjs judge "$ZINS_ENGINE" "$ZINS_WORK/steps.json" \
        "$ZINS_WORK/orca.txt" "'"$out"'/speech_$ZINS_ENGINE.txt" || status=$?
      exit $status
    ' 2> "$work/session.err" || { status=1; tail -n 20 "$work/session.err"; }
  gzip -c "$work/orca.txt" > "$out/orca_$engine.txt.gz" 2> /dev/null || true
  rm -rf "$work"
  return $status
}
failed=0
for engine in "${engines[@]}"; do
  passed=no
  for attempt in 1 2 3; do
    echo "-- Orca in $engine, run $attempt"
    if run_engine "$engine"; then
      passed=yes
      break
    fi
  done
  [ $passed = yes ] || failed=1
done
exit $failed
