#!/usr/bin/env bash
# Every line that read_barcodes prints is JSON in UTF-8, whatever bytes the names of the files hold.
set -euo pipefail
read_barcodes=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=($'plain.txt' $'caf\xc3\xa9.txt' $'latin\xe9.txt' $'cut\xe2\x82.txt' $'quote".txt' $'tab\t.txt')
for name in "${names[@]}"; do echo "no picture" >"$work/$name"; done
(cd "$work" && "$read_barcodes" "${names[@]}" || true) | python3 -c '
import json, sys
lines = sys.stdin.buffer.read().decode("utf-8").splitlines()
files = [json.loads(line)["file"] for line in lines]
expected = ["plain.txt", "café.txt", "latin\ufffd.txt", "cut\ufffd\ufffd.txt", "quote\".txt", "tab\t.txt"]
assert files == expected, files
'
