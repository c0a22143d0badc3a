#!/usr/bin/env bash
# Whole-tree benchmark: srcmend over a generated Qt-sized tree, side by side
# with ripgrep searching the same files for the three words, cat reading
# them, and a perl -pi one-liner making comparable substitutions. Caches are
# warm, every command's output goes to a file, and each time is the median
# of several runs.
#
#   bench/tree.sh [SRCMEND] [WORKDIR]
#
# SRCMEND defaults to build/default/srcmend, WORKDIR (about 1 GB free
# needed) to build/bench-tree. RUNS=n sets the number of runs (default 5).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/default/srcmend}")
work=${2:-$here/../build/bench-tree}
runs=${RUNS:-5}

for need in rg perl find cp; do
  command -v "$need" >/dev/null || { echo "tree.sh: needs $need" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "tree.sh: no srcmend at $tool" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
tree=$work/tree
copy=$work/copy
echo "generating the tree in $tree"
perl "$here/make_tree.pl" "$tree"

# The files srcmend selects: these extensions, in any letter case.
exts=(h c hpp cpp hxx cxx inl cc moc)
find_selected=()
for e in "${exts[@]}"; do
  find_selected+=(-o -iname "*.$e")
done
find_selected=(-type f \( "${find_selected[@]:1}" \))
iglob="*.{$(IFS=,; echo "${exts[*]}")}"
selected=$(find "$tree" "${find_selected[@]}" | wc -l)
bytes=$(find "$tree" "${find_selected[@]}" -printf '%s\n' | awk '{s += $1} END {print s}')
largest=$(find "$tree" "${find_selected[@]}" -printf '%s\n' | sort -n | tail -1)
echo "selected: $selected files, $bytes bytes, largest $largest bytes"

perl_fix='s/\btemplate(\s*<\s*)typename\b/template${1}class   /g; s/rel_ops:://g;
  s/for_each\s*\(\s*(\w+)\s+(\w+)\s*,\s*(\w+)\s*\)/for(unsigned int i_ = 0; i_ < $3.size(); ++i_)for($1 $2 = $3\[i_\];;)/g'

fresh_copy() {
  rm -rf "$copy"
  cp -a "$tree" "$copy"
  sync
}

# Seconds taken by the command, to the millisecond.
seconds() {
  local TIMEFORMAT=%R
  { time "$@" >/dev/null 2>&1; } 2>&1
}

run_srcmend() { "$tool" "$copy" <<<y >"$work/srcmend.out" 2>&1; }
run_rg() {
  rg -j1 -c -F --no-ignore --hidden --iglob "$iglob" -e template -e 'rel_ops::' -e for_each \
    "$tree" >"$work/rg.out" || true
}
run_cat() { find "$tree" "${find_selected[@]}" -exec cat {} + >/dev/null; }
run_perl() { find "$copy" "${find_selected[@]}" -exec perl -pi -e "$perl_fix" {} + >"$work/perl.out" 2>&1; }

# Warm the caches and check that the tool gets through the tree.
run_cat
fresh_copy
run_srcmend || { echo "tree.sh: srcmend failed, see $work/srcmend.out" >&2; exit 1; }
changed=$(grep -c '^patch: ' "$work/srcmend.out" || true)
echo "srcmend: $changed repair notices, $(grep -c '^warning: ' "$work/srcmend.out" || true) warnings"

declare -A times
for ((r = 1; r <= runs; r++)); do
  fresh_copy
  times[srcmend]+="$(seconds run_srcmend) "
  # Again over the repaired copy: the same reading, nothing left to write.
  times[again]+="$(seconds run_srcmend) "
  times[rg]+="$(seconds run_rg) "
  times[cat]+="$(seconds run_cat) "
  fresh_copy
  times[perl]+="$(seconds run_perl) "
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
s=$(echo "${times[srcmend]}" | median)

# Peak memory of one more run.
fresh_copy
rss="?"
if [ -x /usr/bin/time ]; then
  /usr/bin/time -o "$work/rss" -f %M "$tool" "$copy" <<<y >"$work/srcmend.out" 2>&1
  rss=$(tail -1 "$work/rss")
fi

echo
printf '%-8s %8s %10s   %s\n' tool median "ratio" "runs (s)"
for t in srcmend again rg cat perl; do
  m=$(echo "${times[$t]}" | median)
  printf '%-8s %7.3fs %9.2fx   %s\n' "$t" "$m" "$(echo "$m $s" | awk '{print $1 / $2}')" "${times[$t]}"
done
echo "(ratio: the median time over srcmend's; again: srcmend over the copy it"
echo " has just repaired, reading everything and writing nothing)"
echo
limit=$(( (3 * largest + 16 * 1048576) / 1024 ))
echo "srcmend peak memory: ${rss} KiB (limit 3 x largest file + 16 MiB: ${limit} KiB)"
rm -rf "$copy"
