#!/usr/bin/env bash
# Every line that read_barcodes prints is UTF-8 and names its file as a JSON string, whatever bytes the name holds.
set -euo pipefail
read_barcodes=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=($'plain.txt' $'caf\xc3\xa9.txt' $'latin\xe9.txt' $'cut\xe2\x82.txt' $'quote".txt' $'tab\t.txt')
expected=('"plain.txt"' $'"caf\xc3\xa9.txt"' '"latin\ufffd.txt"' '"cut\ufffd\ufffd.txt"' '"quote\".txt"' '"tab\u0009.txt"')
for name in "${names[@]}"; do echo "no picture" >"$work/$name"; done
(cd "$work" && "$read_barcodes" "${names[@]}" >lines || true)
iconv -f UTF-8 -t UTF-8 "$work/lines" >/dev/null
mapfile -t files < <(sed -E 's/^\{"file":(.*),"status":.*$/\1/' "$work/lines")
for i in "${!expected[@]}"; do
  [[ ${files[i]} == "${expected[i]}" ]] || { echo "line $i: ${files[i]}, not ${expected[i]}" >&2; exit 1; }
done
