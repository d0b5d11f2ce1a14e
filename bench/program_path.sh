# Sourced by the benchmark scripts: sets `program` to the absolute path of
# the program named by the first argument (a path, or a bare name looked up
# on the PATH as a shell would), or of the release build when there is none.
# Exits with status 2 and a message when it cannot be run.
program=${1:-$root/build/release/zinsrechner}
case $program in
  */*) ;;
  *) program=$(command -v -- "$program") || { echo "no program '$1' on the PATH" >&2; exit 2; } ;;
esac
[ -x "$program" ] || { echo "cannot run '$program'" >&2; exit 2; }
program=$(realpath "$program")
