#!/usr/bin/env bash
# Scaling of a run that writes: trees of N changed files (one folder per 500
# files, one changing line each) for N = 10 000, 20 000, 40 000 and 80 000,
# on tmpfs and on disk, repaired by srcmend with its default threads and with
# -j 1 (JOBS adds more counts). Every time is a whole process over a fresh
# copy, the median of RUNS runs, the commands interleaved so that a drifting
# machine shows in all of them alike. Then the peak memory of one more run of
# each at the largest size.
#
#   bench/scale.sh [SRCMEND] [DISKDIR] [TMPFSDIR]
#
# SRCMEND defaults to build/default/srcmend, DISKDIR to build/bench-scale
# (about 2 GB free needed), TMPFSDIR to /dev/shm/srcmend-scale. SIZES,
# RUNS (default 3) and JOBS (default "default 1") override the sizes, the
# runs and the thread counts; FILESYSTEMS (default "tmpfs disk") the places.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/default/srcmend}")
disk=${2:-$here/../build/bench-scale}
shm=${3:-/dev/shm/srcmend-scale}
runs=${RUNS:-3}
read -r -a sizes <<<"${SIZES:-10000 20000 40000 80000}"
read -r -a jobs <<<"${JOBS:-default 1}"
read -r -a filesystems <<<"${FILESYSTEMS:-tmpfs disk}"
[ -x "$tool" ] || { echo "scale.sh: no srcmend at $tool" >&2; exit 1; }

# One tree of $2 files into $1: folder dNNN holds files fNNN.h of one line
# the template repair changes.
make_tree() {
  perl -e '
    my ($root, $n) = @ARGV;
    mkdir $root or die "$root: $!";
    for my $i (0 .. $n - 1) {
      my $dir = sprintf "%s/d%04d", $root, int($i / 500);
      mkdir $dir unless -d $dir;
      open my $f, ">", sprintf("%s/f%05d.h", $dir, $i) or die "$!";
      print $f "template <typename T> struct S$i { T v; };\n";
      close $f;
    }' "$1" "$2"
}

seconds() {
  local TIMEFORMAT=%R
  { time "$@" >/dev/null 2>&1; } 2>&1
}
run() { # FS-DIR JOBS
  local j=()
  [ "$2" = default ] || j=(-j "$2")
  "$tool" -y "${j[@]}" "$1/copy" >"$1/out" 2>&1
}
fresh() { rm -rf "$1/copy"; cp -a "$1/tree" "$1/copy"; sync; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A times
for fs in "${filesystems[@]}"; do
  if [ "$fs" = tmpfs ]; then base=$shm; else base=$disk; fi
  for n in "${sizes[@]}"; do
    w=$base/$n
    rm -rf "$w"
    mkdir -p "$w"
    make_tree "$w/tree" "$n"
    for ((r = 1; r <= runs; r++)); do
      for j in "${jobs[@]}"; do
        fresh "$w"
        times[$fs,$n,$j]+="$(seconds run "$w" "$j") "
      done
    done
    if [ "$n" = "${sizes[-1]}" ] && [ -x /usr/bin/time ]; then
      for j in "${jobs[@]}"; do
        fresh "$w"
        jj=()
        [ "$j" = default ] || jj=(-j "$j")
        /usr/bin/time -o "$w/rss" -f %M "$tool" -y "${jj[@]}" "$w/copy" >"$w/out" 2>&1
        times[$fs,rss,$j]=$(tail -1 "$w/rss")
      done
    fi
    rm -rf "$w"
  done
done

printf '%-6s %-8s' fs jobs
for n in "${sizes[@]}"; do printf ' %9s' "$n"; done
# The growth is told against the size a quarter of the largest (20 000 for
# 80 000), or the smallest when there is none.
from=${sizes[0]}
for n in "${sizes[@]}"; do
  [ $((n * 4)) -eq "${sizes[-1]}" ] && from=$n
done
printf ' %9s %12s\n' "last/base" "peak KiB"
for fs in "${filesystems[@]}"; do
  for j in "${jobs[@]}"; do
    printf '%-6s %-8s' "$fs" "$j"
    for n in "${sizes[@]}"; do
      printf ' %8.3fs' "$(echo "${times[$fs,$n,$j]}" | median)"
    done
    last=$(echo "${times[$fs,${sizes[-1]},$j]}" | median)
    second=$(echo "${times[$fs,$from,$j]}" | median)
    printf ' %8.2fx %12s\n' "$(echo "$last $second" | awk '{print $1 / $2}')" "${times[$fs,rss,$j]:-?}"
  done
done
echo "(medians of $runs whole-process runs of srcmend -y over a fresh copy;"
echo " last/base: the largest size's time over that of $from files; $(nproc) cores)"
