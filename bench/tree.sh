#!/usr/bin/env bash
# Whole-tree benchmark: srcmend over a generated Qt-sized tree, side by side
# with ripgrep searching the same files for the three words (on one thread
# and with its default threads), cat reading them, and a perl -pi one-liner
# making comparable substitutions; srcmend with its default threads and with
# -j 1, 2 and 4; srcmend --nested-defaults beside the run without it. Caches are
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
run_nested() { "$tool" --nested-defaults "$copy" <<<y >"$work/srcmend-nested.out" 2>&1; }
run_jobs() { "$tool" -y -j "$1" "$copy" >"$work/srcmend-j$1.out" 2>&1; }
# The previews read the original tree, which they never change.
run_preview() { "$tool" "$1" "$tree" >"$work/srcmend$1.out" 2>&1 || true; }
rg_words() {
  rg "$@" -c -F --no-ignore --hidden --iglob "$iglob" -e template -e 'rel_ops::' -e for_each \
    "$tree" >"$work/rg.out" || true
}
run_rg() { rg_words -j1; }
run_rg_all() { rg_words; }
run_cat() { find "$tree" "${find_selected[@]}" -exec cat {} + >/dev/null; }
run_perl() { find "$copy" "${find_selected[@]}" -exec perl -pi -e "$perl_fix" {} + >"$work/perl.out" 2>&1; }

# Warm the caches and check that the tool gets through the tree.
run_cat
fresh_copy
run_srcmend || { echo "tree.sh: srcmend failed, see $work/srcmend.out" >&2; exit 1; }
# The tree holds no default argument with a bracket: the option must change
# nothing in what the run prints or writes.
cp "$work/srcmend.out" "$work/srcmend-plain.out"
plain_tree=$(cd "$copy" && find . -type f -print0 | sort -z | xargs -0 md5sum | md5sum)
fresh_copy
run_nested || { echo "tree.sh: srcmend --nested-defaults failed, see $work/srcmend-nested.out" >&2; exit 1; }
nested_tree=$(cd "$copy" && find . -type f -print0 | sort -z | xargs -0 md5sum | md5sum)
if cmp -s "$work/srcmend-plain.out" "$work/srcmend-nested.out" && [ "$plain_tree" = "$nested_tree" ]; then
  echo "srcmend --nested-defaults: the same output and tree as the run without it"
else
  echo "tree.sh: --nested-defaults printed or wrote otherwise, see $work/srcmend-nested.out" >&2
  exit 1
fi
changed=$(grep -c '^patch: ' "$work/srcmend-plain.out" || true)
echo "srcmend: $changed repair notices, $(grep -c '^warning: ' "$work/srcmend-plain.out" || true) warnings"

declare -A times
for ((r = 1; r <= runs; r++)); do
  fresh_copy
  times[srcmend]+="$(seconds run_srcmend) "
  # Again over the repaired copy: the same reading, nothing left to write.
  times[again]+="$(seconds run_srcmend) "
  fresh_copy
  times[nested]+="$(seconds run_nested) "
  times[again_nested]+="$(seconds run_nested) "
  times[dry_run]+="$(seconds run_preview -n) "
  times[check]+="$(seconds run_preview --check) "
  times[diff]+="$(seconds run_preview --diff) "
  times[rg]+="$(seconds run_rg) "
  times[rg_all]+="$(seconds run_rg_all) "
  times[cat]+="$(seconds run_cat) "
  for j in 1 2 4; do
    fresh_copy
    times[j$j]+="$(seconds run_jobs $j) "
    times[again_j$j]+="$(seconds run_jobs $j) "
  done
  fresh_copy
  times[perl]+="$(seconds run_perl) "
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
s=$(echo "${times[srcmend]}" | median)

# Peak memory of one more run, with the default threads and with one, and
# of each preview over the unrepaired tree.
peak() {
  fresh_copy
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -o "$work/rss" -f %M "$tool" -y "$@" "$copy" >"$work/srcmend.out" 2>&1
    tail -1 "$work/rss"
  else
    echo "?"
  fi
}
peak_preview() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -o "$work/rss" -f %M "$tool" "$@" "$tree" >"$work/srcmend$1.out" 2>&1 || true
    tail -1 "$work/rss"
  else
    echo "?"
  fi
}
rss=$(peak)
rss1=$(peak -j 1)
declare -A rss_preview
for preview in -n --check --diff; do
  rss_preview[$preview]=$(peak_preview "$preview")
done

echo
printf '%-12s %8s %10s   %s\n' tool median "ratio" "runs (s)"
for t in srcmend again nested again_nested dry_run check diff j1 again_j1 j2 again_j2 j4 again_j4 rg rg_all cat perl; do
  m=$(echo "${times[$t]}" | median)
  printf '%-12s %7.3fs %9.2fx   %s\n' "$t" "$m" "$(echo "$m $s" | awk '{print $1 / $2}')" "${times[$t]}"
done
echo "(ratio: the median time over srcmend's; srcmend: default threads ($(nproc) cores);"
echo " jN: srcmend -j N; again: over the copy it has just repaired, reading everything"
echo " and writing nothing; dry_run, check, diff: srcmend -n, --check, --diff over the"
echo " unrepaired tree; nested: srcmend --nested-defaults, again_nested the same over its"
echo " repaired copy; rg: one thread, rg_all: its default threads)"
echo
limit1=$(( (3 * largest + 16 * 1048576) / 1024 ))
limit=$(( limit1 + 32 * 1024 ))
# Each figure against its limit: the run fails when one is over.
over=0
# Prints NAME's peak memory VALUE against LIMIT (KiB), with what the limit is.
report() {
  local verdict=within
  if [ "$2" = "?" ]; then
    verdict="not measured"
  elif [ "$2" -gt "$3" ]; then
    verdict=OVER
    over=1
  fi
  echo "$1 peak memory: $2 KiB (limit $4: $3 KiB, $verdict)"
}
read_ahead="3 x largest file + 16 MiB + 32 MiB read-ahead"
report srcmend "$rss" "$limit" "$read_ahead"
report "srcmend -j 1" "$rss1" "$limit1" "3 x largest file + 16 MiB"
for preview in -n --check --diff; do
  report "srcmend $preview" "${rss_preview[$preview]}" "$limit" "$read_ahead"
done
rm -rf "$copy"
exit "$over"
