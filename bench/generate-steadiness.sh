#!/usr/bin/env bash
# How steady generation is at the default thread count beside fixed counts, on a machine shared
# with other work: ROUNDS rounds, each running every setting once in an order turned by one place
# per round (so no setting always follows a given other), and per setting the median, the lowest
# run and the runs below 70 % of the median.
#   bench/generate-steadiness.sh [ROUNDS] [BENCH] [MODEL_DIR]
# Settings: "default" (VELMORA_LM_THREADS unset) and the counts in COUNTS (default "16 24 32").
# BEFORE=path/to/an/older/velmora-bench adds its default as the setting "before", to compare a
# change with the program it replaces in the same rounds. The model (a generated 1B llama) is
# made once and kept in /tmp. Each run prints its tokens/s, the bench's "waits" (the time loops
# waited for a thread put aside, of the generation's time), the threads its steps ran on (mean,
# fewest to most), how long the generating thread itself waited for a processor and the share of
# the processors' time the host of a virtual machine took (steal), the bandwidth bound (from the
# bench's own probe, on threads of its own, so it does not depend on the setting) and the load at
# its end. Last, each fixed count beside the default run in the same round: the ratio of the two
# (default / count) over the rounds, its median and geometric mean, and the rounds the default
# was the faster. The medians of ten runs each move with the load of the moment by more than the
# settings differ; runs of one round met much the same load, so their ratio tells the settings
# apart where the medians cannot.
set -uo pipefail
rounds=${1:-10}
bench=$(realpath "${2:-build/bench/velmora-bench}")
model=${3:-/tmp/velmora-steadiness-llama-1B}
prompt=${PROMPT_TOKENS:-512}
tokens=${NEW_TOKENS:-128}
read -r -a counts <<<"${COUNTS:-16 24 32}"

if [[ ! -f $model/config.json ]]; then
    "$bench" make-model llama "$model" 1B >/dev/null || exit 1
fi
settings=(default "${counts[@]}")
if [[ -n ${BEFORE:-} ]]; then
    before=$(realpath "$BEFORE")
    settings+=(before)
fi
results=$(mktemp)
trap 'rm -f "$results"' EXIT

run() {
    local setting=$1 out
    case $setting in
    default) out=$(env -u VELMORA_LM_THREADS "$bench" generate "$model" "$prompt" "$tokens" 2>&1) ;;
    before) out=$(env -u VELMORA_LM_THREADS "$before" generate "$model" "$prompt" "$tokens" 2>&1) ;;
    *) out=$(VELMORA_LM_THREADS=$setting "$bench" generate "$model" "$prompt" "$tokens" 2>&1) ;;
    esac
    local load rate waits bound threads aside
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    rate=$(sed -n 's/^generation: .*= \([0-9.]*\) tokens\/s/\1/p' <<<"$out")
    waits=$(sed -n 's/^waits: *\([0-9.]*\) s of \([0-9.]*\) s.*/\1 of \2 s/p' <<<"$out")
    threads=$(sed -n 's/^threads per step: *//p' <<<"$out")
    aside=$(sed -n 's/^put aside: *the generating thread waited \([0-9.]*\) s.* took \([0-9.]*\)%.*/\1 s, steal \2%/p' <<<"$out")
    bound=$(sed -n 's/^bandwidth bound: *\([0-9.]*\).*/\1/p' <<<"$out")
    if [[ -z $rate ]]; then
        echo "$setting: failed: $out" >&2
        return
    fi
    printf '%-8s %7.1f tokens/s  waits %-16s threads %-16s caller aside %-18s bound %6s  load %s\n' \
        "$setting" "$rate" "$waits" "${threads:-?}" "${aside:-?}" "$bound" "$load"
    echo "$setting $rate $r" >>"$results"
}

n=${#settings[@]}
for ((r = 0; r < rounds; r++)); do
    echo "round $((r + 1)) ($(uptime | sed 's/.*load/load/'))"
    for ((i = 0; i < n; i++)); do
        run "${settings[$(((i + r) % n))]}"
    done
done

echo
printf '%-8s %8s %8s %8s  %s\n' setting median lowest '<70%' runs
for setting in "${settings[@]}"; do
    awk -v s="$setting" '$1 == s { print $2 }' "$results" | sort -g | awk -v s="$setting" '
        { v[NR] = $1 }
        END {
            if (NR == 0) { printf "%-8s no runs\n", s; exit }
            median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            below = 0
            for (i = 1; i <= NR; i++) if (v[i] < 0.7 * median) below++
            printf "%-8s %8.1f %8.1f %8d  %d\n", s, median, v[1], below, NR
        }'
done

echo
printf '%-8s %14s %14s %10s\n' beside 'median ratio' 'geometric' 'faster in'
for setting in "${settings[@]}"; do
    [[ $setting == default ]] && continue
    awk -v s="$setting" '
        $1 == "default" { d[$3] = $2 }
        $1 == s { c[$3] = $2 }
        END {
            n = 0; logs = 0; faster = 0
            for (r in c) if (r in d && c[r] > 0) { q[++n] = d[r] / c[r]; logs += log(q[n]); if (q[n] >= 1) faster++ }
            if (n == 0) exit
            for (i = 2; i <= n; i++) { x = q[i]; for (j = i - 1; j >= 1 && q[j] > x; j--) q[j + 1] = q[j]; q[j + 1] = x }
            median = n % 2 ? q[(n + 1) / 2] : (q[n / 2] + q[n / 2 + 1]) / 2
            printf "%-8s %14.3f %14.3f %6d of %d\n", s, median, exp(logs / n), faster, n
        }' "$results"
done
