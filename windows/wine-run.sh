#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest: 32-bit, or 64-bit with
# VAMOR_WINEARCH=win64 (a prefix of that kind, Wine's 64-bit loader).
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]
#   wine-run.sh PREFIX --init      only make the prefix
# PREFIX is the Wine prefix (a folder in the build directory, created on
# first use), so nothing depends on a home directory. Wine's background
# server inherits the output of the wine process that starts it and keeps it
# open for seconds after the program ends; sending the program's output to
# files and printing them afterwards lets ctest see the end at once.
set -u
# Wine wants the prefix as an absolute path.
prefix=$(realpath -m "$1")
shift
export WINEPREFIX=$prefix
export WINEARCH=${VAMOR_WINEARCH:-win32}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installation dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

wine=wine
if [ "$WINEARCH" = win64 ]; then
  for candidate in wine64 /usr/lib/wine/wine64; do
    if command -v "$candidate" >/dev/null 2>&1; then
      wine=$candidate
      break
    fi
  done
fi
if ! command -v "$wine" >/dev/null 2>&1; then
  echo "wine-run.sh: $wine not found (scripts/windows-build-test.sh installs it)" >&2
  exit 1
fi

mkdir -p "$(dirname "$prefix")"
# One test makes the prefix; the others running in parallel wait for it.
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot --init >"$prefix.boot.log" 2>&1 </dev/null
    wineserver --wait >>"$prefix.boot.log" 2>&1 </dev/null
    if [ ! -f "$prefix/system.reg" ]; then
      echo "wine-run.sh: could not create the Wine prefix $prefix:" >&2
      cat "$prefix.boot.log" >&2
      exit 1
    fi
  fi
) 9>"$prefix.lock" || exit 1
if [ "${1:-}" = "--init" ]; then
  echo "Wine prefix $prefix ready ($WINEARCH, $("$wine" --version))"
  exit 0
fi

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$wine" "$@" >"$out" 2>"$err" </dev/null
status=$?
cat "$out"
cat "$err" >&2
exit $status
