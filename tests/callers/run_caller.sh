#!/usr/bin/env bash
# Compiles the C# or Pascal declarations of windows/README-windows.txt into
# a small program (QualityCaller.cs, quality_caller.pas) and runs it against
# the Linux libraries: every image must get the tool's quality from both
# GetImgQuality and VamorScore. The declarations name Vamor.dll and
# VamorExtract.dll as a Windows program does; Mono maps those names to the
# Linux libraries with a dllmap file, Free Pascal links them through
# libVamor.dll.so and libVamorExtract.dll.so links in a scratch folder.
#   run_caller.sh csharp|pascal README LIBVAMOR LIBVAMOR_EXTRACT TOOL IMAGE...
set -euo pipefail
language=$1 readme=$2 libvamor=$3 libextract=$4 tool=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The indented lines of a README paragraph, from the line starting with
# $1 to the next unindented one.
declarations() {
  awk -v start="$1" 'index($0, start) == 1 { on = 1; next }
                     on && /^[^ ]/ && NF { exit }
                     on && /^    / { print substr($0, 5) }' "$readme"
}
# The program with its marker line ("// DECLARATIONS" or "{ DECLARATIONS }")
# replaced by the README's text.
program() {
  awk -v text="$2" '/^ *(\/\/ DECLARATIONS|\{ DECLARATIONS \})$/ { print text; next } { print }' "$1"
}

case $language in
  csharp)
    decl=$(declarations "C#:")
    [ -n "$decl" ] || { echo "no C# declarations in $readme" >&2; exit 1; }
    program "$here/QualityCaller.cs" "$decl" >"$scratch/QualityCaller.cs"
    mcs -nologo -warnaserror -out:"$scratch/QualityCaller.exe" "$scratch/QualityCaller.cs"
    cat >"$scratch/QualityCaller.exe.config" <<CONFIG
<configuration>
  <dllmap dll="Vamor.dll" target="$libvamor"/>
  <dllmap dll="VamorExtract.dll" target="$libextract"/>
</configuration>
CONFIG
    run=(mono "$scratch/QualityCaller.exe")
    ;;
  pascal)
    decl=$(declarations "Delphi / Free Pascal:")
    [ -n "$decl" ] || { echo "no Pascal declarations in $readme" >&2; exit 1; }
    program "$here/quality_caller.pas" "$decl" >"$scratch/quality_caller.pas"
    ln -s "$libvamor" "$scratch/libVamor.dll.so"
    ln -s "$libextract" "$scratch/libVamorExtract.dll.so"
    fpc -v0 -Sew -Fl"$scratch" -o"$scratch/quality_caller" "$scratch/quality_caller.pas" >"$scratch/fpc.log" ||
      { cat "$scratch/fpc.log" >&2; exit 1; }
    run=(env LD_LIBRARY_PATH="$(dirname "$libvamor"):$(dirname "$libextract")" "$scratch/quality_caller")
    ;;
  *)
    echo "usage: run_caller.sh csharp|pascal README LIBVAMOR LIBVAMOR_EXTRACT TOOL IMAGE..." >&2
    exit 2
    ;;
esac

expected=$("$tool" quality "$@" | awk -F'\t' '{ print $1 "\t" $2 "\t" $2 }')
got=$("${run[@]}" "$@")
if [ "$got" != "$expected" ]; then
  printf 'the %s caller printed\n%s\ninstead of\n%s\n' "$language" "$got" "$expected" >&2
  exit 1
fi
echo "$language declarations of README-windows.txt: $# images scored as the tool scores them"
