#!/usr/bin/env bash
# The web page with the Orca screen reader, in Chromium and in Firefox, as
# a blind user meets it (web/tests/screen_reader_test.mjs): a display (Xvfb), a
# D-Bus session with the accessibility bus, speech-dispatcher speaking to
# no sound card, and Orca, whose speech is recorded; the sample session,
# the one whose last words come without a wait ("1000,50"), the sample
# typed partly ahead while the server holds the program back, the sample
# entered by a click on the typing line, the whole sample typed ahead
# before the page's log is heard (said in the screen's order), the
# sample's answers given as a file (its run's screen said once, in order),
# and in Firefox the sample entered by the keyboard alone. What Orca said
# goes to build/web-build/screenshots/speech_ENGINE_SESSION.txt, and
# Orca's whole record of the run to orca_ENGINE.txt.gz beside it.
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
# One run an engine, and no second try: what Orca said is matched to the
# steps by the marks the check makes it say between them, not by time.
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
  # Orca writes its record to a terminal (script's), so line by line, and
  # the check reads it as it grows. Each wait below is for a condition,
  # given at most a minute.
  HOME=$work/home ZINS_ENGINE=$engine ZINS_WORK=$work ZINS_OUT=$out xvfb-run -a -s '-screen 0 1280x1024x24' \
    dbus-run-session -- bash -c '
      set -u
      record=$ZINS_WORK/orca.txt
      # Waits until the command $2... succeeds, checking every 0.1 s, for
      # at most a minute; else fails naming $1.
      wait_until() {
        local what=$1
        shift
        for _ in $(seq 600); do "$@" > /dev/null 2>&1 && return 0; sleep 0.1; done
        echo "waited a minute in vain for $what" >&2
        return 1
      }
      /usr/libexec/at-spi-bus-launcher --launch-immediately &
      wait_until "the accessibility bus" \
        dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress || exit 1
      speech-dispatcher -d -t 0 -C "$HOME/.config/speech-dispatcher"
      script -qfec "exec orca --replace --debug-file=/dev/tty" "$record" < /dev/null > "$ZINS_WORK/orca.out" 2>&1 &
      orca=$!
      wait_until "Orca to start" grep -q "ORCA: Startup complete" "$record" || exit 1
      status=0
      # In Firefox also as a keyboard user enters the page (F6, Tab),
      # last, since Orca may stay in the document after it.
      sessions="sample comma ahead click all_ahead file"
      [ "$ZINS_ENGINE" != firefox ] || sessions="$sessions keyboard"
      for session in ${ZINS_SESSIONS:-$sessions}; do
        web/tools/serve_page.py build/web node web/tests/screen_reader_test.mjs drive "$ZINS_ENGINE" "$session" \
          "$record" "$ZINS_WORK/steps_$session.json" || status=$?
        node web/tests/screen_reader_test.mjs judge "$ZINS_ENGINE" "$session" "$record" \
          "$ZINS_WORK/steps_$session.json" "$ZINS_OUT/speech_${ZINS_ENGINE}_$session.txt" || status=$?
      done
      pkill -TERM -P $orca 2> /dev/null || true
      wait_until "Orca to end" bash -c "! kill -0 $orca" || kill -KILL $orca 2> /dev/null || true
      pkill -f "speech-dispatcher -d -t 0 -C $HOME" || true
      exit $status
    ' 2> "$work/session.err" || { status=1; tail -n 20 "$work/session.err"; }
  gzip -c "$work/orca.txt" > "$out/orca_$engine.txt.gz" 2> /dev/null || true
  rm -rf "$work"
  return $status
}
failed=0
for engine in "${engines[@]}"; do
  echo "-- Orca in $engine"
  run_engine "$engine" || failed=1
done
exit $failed
