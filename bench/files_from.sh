#!/usr/bin/env bash
# --check of a list of files against --check of the folders that hold them,
# as a commit hook or a CI job that knows the changed files would run it:
# 100 selected files spread over the generated tree (every Nth in name
# order), handed over with --files-from, against the same check given those
# files' folders (each walked whole). Caches are warm, the two alternate,
# each time is the median of several runs, and both must find the same
# findings for the 100 files.
#
#   bench/files_from.sh [SRCMEND] [WORKDIR]
#
# SRCMEND defaults to build/default/srcmend, WORKDIR to build/bench-tree
# (the tree of bench/tree.sh, generated when missing). RUNS=n sets the
# number of runs (default 7), FILES=n the number of files (default 100).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/default/srcmend}")
work=${2:-$here/../build/bench-tree}
runs=${RUNS:-7}
files=${FILES:-100}

mkdir -p "$work"
work=$(realpath "$work")
tree=$work/tree
[ -d "$tree" ] || perl "$here/make_tree.pl" "$tree"
cd "$tree"

# Every Nth selected source, relative to the tree, and the folders holding them.
find . -type f \( -iname '*.h' -o -iname '*.cpp' -o -iname '*.c' -o -iname '*.hpp' \) |
  sed 's|^\./||' | LC_ALL=C sort > "$work/all.lst"
total=$(wc -l < "$work/all.lst")
step=$((total / files))
awk -v step="$step" -v n="$files" 'NR % step == 0 && c < n { print; c++ }' \
  "$work/all.lst" > "$work/files.lst"
mapfile -t folders < <(xargs -d '\n' -n1 dirname < "$work/files.lst" | LC_ALL=C sort -u)
echo "$(wc -l < "$work/files.lst") files of $total, in ${#folders[@]} folders"

seconds() {
  local TIMEFORMAT=%R
  { time "$@" >/dev/null 2>&1; } 2>&1
}
run_list() { "$tool" --check --files-from="$work/files.lst" >"$work/list.out" 2>&1 || true; }
run_folders() { "$tool" --check "${folders[@]}" >"$work/folders.out" 2>&1 || true; }

run_list
run_folders
# The findings for the listed files are the same either way.
grep -F -f <(sed 's/$/:/' "$work/files.lst") "$work/folders.out" | LC_ALL=C sort > "$work/folders.mine"
LC_ALL=C sort "$work/list.out" > "$work/list.sorted"
cmp -s "$work/folders.mine" "$work/list.sorted" ||
  { echo "files_from.sh: the two checks disagree on the listed files" >&2; exit 1; }
echo "findings for the listed files: $(wc -l < "$work/list.out") lines;" \
  "the folders' check: $(wc -l < "$work/folders.out") lines"

list_times=() folder_times=()
for ((r = 1; r <= runs; r++)); do
  list_times+=("$(seconds run_list)")
  folder_times+=("$(seconds run_folders)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
l=$(median "${list_times[@]}")
f=$(median "${folder_times[@]}")
printf '%-10s %8s %8s   %s\n' what median ratio "runs (s)"
printf '%-10s %7ss %7.2fx   %s\n' files-from "$l" 1 "${list_times[*]}"
printf '%-10s %7ss %7.2fx   %s\n' folders "$f" "$(awk -v a="$f" -v b="$l" 'BEGIN {print a / b}')" \
  "${folder_times[*]}"
