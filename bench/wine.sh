#!/usr/bin/env bash
# The Windows build under Wine on a tree where every file changes: -j 1
# against the default threads, taken in turn, each on a fresh copy of the
# tree (the copy is not timed). Wine's file calls are slow, as the file
# system filters of Windows make them there: this is where writing ahead
# on the workers shows.
#
#   bench/wine.sh [SRCMEND_EXE] [WORKDIR]
#
# SRCMEND_EXE defaults to build/windows/srcmend.exe, WORKDIR to
# build/bench-wine. FILES=n sets the number of changed files (default
# 4000, 100 to a folder, about 8 KiB each), RUNS=n the runs of each form
# (default 5). Uses the Wine prefix of the windows preset's tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "${1:-$here/../build/windows/srcmend.exe}")
work=${2:-$here/../build/bench-wine}
files=${FILES:-4000}
runs=${RUNS:-5}
wine_root=$here/../build/windows/wine
export WINEPREFIX=$(realpath "$wine_root/prefix") HOME=$(realpath "$wine_root/home") WINEDEBUG=-all
wine=/usr/lib/wine/wine64

mkdir -p "$work"
work=$(realpath "$work")
tree=$work/tree
if [ ! -d "$tree" ] || [ "$(find "$tree" -type f | wc -l)" -ne "$files" ]; then
  rm -rf "$tree"
  for ((f = 0; f < files; f++)); do
    dir=$tree/d$((f / 100))
    [ $((f % 100)) -eq 0 ] && mkdir -p "$dir"
    { printf 'template <typename T, typename U = int> struct S%d;\n' "$f"
      head -c $((6000 + f % 4000)) /dev/zero | tr '\0' ' '; echo; } > "$dir/f$f.cpp"
  done
fi
wineserver -p 60 > /dev/null 2>&1 < /dev/null || true
"$wine" "$exe" --version > /dev/null

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
declare -A times
for ((r = 0; r < runs; r++)); do
  for form in "-j 1" "default"; do
    rm -rf "$work/copy" && cp -a "$tree" "$work/copy"
    args=(-y "Z:$work/copy")
    [ "$form" = "default" ] || args=($form "${args[@]}")
    start=$(date +%s.%N)
    "$wine" "$exe" "${args[@]}" > "$work/out.log" 2>&1
    end=$(date +%s.%N)
    times[$form]+="$(echo "$end - $start" | bc) "
  done
done
for form in "-j 1" "default"; do
  printf '%-8s median %s s over %d runs\n' "$form" \
    "$(tr ' ' '\n' <<< "${times[$form]}" | grep . | median)" "$runs"
done
rm -rf "$work/copy"
