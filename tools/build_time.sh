#!/usr/bin/env bash
# tools/build_time.sh [PRESET] [JOBS]   CPU time of a clean build, and the units that take longest
#
# Builds a scratch copy of the committed tree with ccache off, times every compile through a launcher, and prints
# the user + system seconds of the whole build, then the slowest units. The machine's other load inflates the
# figures a little; compare two trees in the same state of the machine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-release}
jobs=${2:-2}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

git -C "$root" archive HEAD | tar -x -C "$scratch"
cat >"$scratch/launch" <<'EOF'
#!/usr/bin/env bash
out=
for ((i = 1; i < $#; i++)); do [[ ${!i} == -o ]] && { j=$((i + 1)); out=${!j}; }; done
exec /usr/bin/time -a -o "$UNIT_TIMES" -f "%U %S $out" "$@"
EOF
chmod +x "$scratch/launch"

export CCACHE_DISABLE=1 UNIT_TIMES=$scratch/units
cd "$scratch"
cmake --preset "$preset" --log-level=WARNING -DCMAKE_CXX_COMPILER_LAUNCHER="$scratch/launch" >/dev/null
/usr/bin/time -o "$scratch/total" -f '%U %S %e' cmake --build --preset "$preset" -j "$jobs" >/dev/null
read -r user sys wall <"$scratch/total"
echo "clean $preset build, -j$jobs: $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') CPU-seconds ($user user, $sys sys), $wall s wall"
echo "slowest units (user + sys seconds):"
awk '{printf "%7.2f %s\n", $1 + $2, $3}' "$scratch/units" | sort -rn | head -15
