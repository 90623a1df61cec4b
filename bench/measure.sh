# Shared by the bench scripts (sourced): run commands in turns, each followed by `sync`,
# and keep the median time and the peak memory of each.
#   runs=N before the first call to measure; prepare commands run before each command.

# The name a plexor-cli is shown under: its bin folder's name (bin-before → before).
label() { basename "$(dirname "$1")" | sed 's/^bin$/after/; s/^bin-//'; }

# plexor_clis build [plexor-cli ...]: `clis`, the programs measured (absolute paths), by
# default the build's own plexor-cli.
plexor_clis() {
  local build=$1 c
  shift
  clis=()
  for c in "$@"; do clis+=("$(realpath "$c")"); done
  [ ${#clis[@]} -gt 0 ] || clis=("$(realpath "$build/bin/plexor-cli")")
}

# Runs command $1 once, followed by sync; prints "seconds peak_kib".
timed() {
  { /usr/bin/time -f "%e %M" bash -c "$1 >/dev/null 2>&1; sync"; } 2>&1 | tail -1
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

declare -A secs mem order
# measure tag prepare name command [name command ...]: one run of each command per round,
# so that a disk whose speed drifts during the script weighs on all alike.
measure() {
  local tag=$1 prepare=$2 r i name next
  shift 2
  local -A t m
  for _ in $(seq 1 "$runs"); do
    for ((i = 1; i < $#; i += 2)); do
      name=${!i}; next=$((i + 1))
      bash -c "$prepare"; sync
      r=$(timed "${!next}")
      t[$name]+="${r% *} "; m[$name]+="${r#* } "
    done
  done
  for ((i = 1; i < $#; i += 2)); do
    name=${!i}
    secs[$tag/$name]=$(printf '%s\n' ${t[$name]} | median)
    mem[$tag/$name]=$(printf '%s\n' ${m[$name]} | sort -n | tail -1)
    order[$tag]+="$name "
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
# table tag: the commands of one case with their median seconds and peak memory.
table() {
  local tag=$1 name
  echo "-- $tag"
  printf '   %-22s %9s %10s\n' command seconds peak_MiB
  for name in ${order[$tag]}; do
    printf '   %-22s %9s %10s\n' "$name" "${secs[$tag/$name]}" "$(mib "${mem[$tag/$name]}")"
  done
}

report=()
# goal text value: one line of the goals' table.
goal() { report+=("$(printf '%-62s %s' "$1" "$2")"); }

drop_caches="sync; echo 1 > /proc/sys/vm/drop_caches"
can_drop=0
if ( eval "$drop_caches" ) 2>/dev/null; then can_drop=1; fi
