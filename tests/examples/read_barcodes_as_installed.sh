#!/usr/bin/env bash
# The installed read_barcodes as its users call it, from a folder of their own: standard input, both forms of an
# option's value, "--", named usage errors, folders, each exit status, parallel jobs, unknown template keys and the log.
set -euo pipefail
cmake=$1 build=$2 label=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
tool=$work/prefix/bin/read_barcodes
cd "$work"

fail() {
  echo "$*" >&2
  exit 1
}
# Runs the tool: its lines go to `out`, its standard error to `err`, its exit status to $status.
run() {
  status=0
  "$tool" "$@" >out 2>err || status=$?
}
expect() {  # STATUS DESCRIPTION
  ((status == $1)) || fail "$2: exit status $status, not $1; $(cat err)"
}
files_read() { sed -E 's/^\{"file":"([^"]*)".*$/\1/' out | paste -sd' '; }

cp "$label" label.png
{
  printf 'P5\n16 16\n255\n'
  head -c 256 /dev/zero | tr '\0' '\377'
} >blank.pgm
echo "no picture" >text.txt
echo '{"PixweaveTemplates":[{"Name":"QR","TargetROIDefNames":["all"]}],
  "TargetROIDefOptions":[{"Name":"all","TaskNames":["qr"]}],
  "BarcodeReaderTaskSettingOptions":[{"Name":"qr","BarcodeFormatIds":["BF_QR_CODE"]}]}' >qr.json

# Standard input, named "-".
run - <label.png
expect 0 "standard input"
[[ $(files_read) == - ]] && grep -q QX40213775 out || fail "standard input: $(cat out)"

# A template given either way reads only QR Code.
for form in "--template qr.json" "--template=qr.json"; do
  read -ra option <<<"$form"
  run "${option[@]}" label.png
  expect 0 "$form"
  grep -q QR_CODE out && ! grep -q CODE_128 out || fail "$form: $(cat out)"
done

# After "--", an argument that starts with "-" is a file.
cp label.png ./-dash.png
run -- -dash.png
expect 0 "a file after --"
[[ $(files_read) == -dash.png ]] || fail "a file after --: $(cat out)"

# Each usage error names what is wrong.
while IFS='|' read -r arguments named; do
  read -ra words <<<"$arguments"
  run "${words[@]}"
  expect 2 "$arguments"
  grep -qF -- "$named" err || fail "$arguments: the error does not name $named: $(cat err)"
done <<'EOF'
-dash.png|'-dash.png'
--nonsense label.png|'--nonsense'
label.png --template|--template needs a value
--jobs 0 label.png|'0'
--jobs=many label.png|'many'
--debug-images label.png|--debug-images needs --log
EOF

# A folder is read file by file in sorted order, its folders only when asked.
mkdir -p folder/inner
cp label.png folder/b.png
cp blank.pgm folder/a.pgm
cp label.png folder/inner/c.png
run folder
expect 4 "a folder"
[[ $(files_read) == "folder/a.pgm folder/b.png" ]] || fail "a folder: $(files_read)"
run --recursive folder/
[[ $(files_read) == "folder/a.pgm folder/b.png folder/inner/c.png" ]] || fail "--recursive: $(files_read)"

# 0 when every file gave a barcode, 4 when a readable one gave none, 1 when one could not be read; every line is kept.
while IFS='|' read -r arguments expected; do
  read -ra words <<<"$arguments"
  run "${words[@]}"
  expect "$expected" "$arguments"
  [[ $(files_read) == "$arguments" ]] || fail "$arguments: the lines are for $(files_read)"
done <<'EOF'
label.png label.png|0
label.png blank.pgm|4
label.png missing.png blank.pgm|1
text.txt label.png|1
EOF

# Parallel jobs print the lines as one job does, in the order given; no progress when standard error is no terminal.
batch=(label.png blank.pgm label.png text.txt blank.pgm label.png label.png blank.pgm)
for form in "--jobs 1" "--jobs=4"; do
  read -ra option <<<"$form"
  run "${option[@]}" "${batch[@]}"
  expect 1 "$form"
  [[ ! -s err ]] || fail "$form wrote to standard error: $(cat err)"
  sed -E 's/"milliseconds":[0-9.]+//' out >"lines ${form}"
done
[[ $(files_read) == "${batch[*]}" ]] || fail "--jobs=4 order: $(files_read)"
cmp -s "lines --jobs 1" "lines --jobs=4" || fail "--jobs=4 reads otherwise than one job"
if command -v script >/dev/null; then
  script -qec "'$tool' ${batch[*]} >/dev/null" /dev/null >terminal || true
  grep -q "8/8 files" terminal || fail "no progress on a terminal: $(cat -v terminal)"
fi

# A key that the reader does not know is named with its JSON path, and the rest of the template counts.
echo '{"PixweaveTemplates":[{"Name":"Typo","Timout":5000}]}' >typo.json
run --template typo.json label.png
expect 0 "a template with an unknown key"
grep -qF "PixweaveTemplates[0].Timout" err || fail "the unknown key is not named: $(cat err)"

# --log writes the text log into its folder, and with --debug-images the pictures of each file beside it.
run --log log label.png
expect 0 "--log"
[[ -s log/log.txt ]] || fail "--log wrote no log.txt"
[[ -z $(find log -name '*.png') ]] || fail "--log without --debug-images wrote pictures"
run --log=pictures --debug-images label.png
[[ -n $(find pictures/label.png -name '*.png') ]] || fail "--debug-images wrote no pictures of label.png"
