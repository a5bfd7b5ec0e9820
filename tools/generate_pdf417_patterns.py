#!/usr/bin/env python3
"""Prints src/symbology/pdf417/symbol_table.cpp, the PDF417 symbol characters as the zint program draws them.

No rule yields the table, so it is observed: random bytes are encoded into symbols whose 900 codewords can be computed
here, until every value has been seen in every cluster.
"""
import random
import subprocess
import tempfile

MODULUS = 929
COLUMNS = 10
CHECK_WORDS = 512
GROUPS = 77  # of six bytes; with descriptor, latch and one pad they fill 90 rows
LATCH_TO_BYTE_GROUPS = 924
PAD = 900


def check_words(data):
    generator = [1]
    for power in range(1, CHECK_WORDS + 1):
        root = pow(3, power, MODULUS)
        generator = [(high - root * low) % MODULUS for high, low in zip(generator + [0], [0] + generator)]
    remainder = [0] * CHECK_WORDS
    for word in data:
        factor = word + remainder[0]
        remainder = [(r - factor * g) % MODULUS for r, g in zip(remainder[1:] + [0], generator[1:])]
    return [-r % MODULUS for r in remainder]


def codewords(message):
    data = [5 * GROUPS + 3, LATCH_TO_BYTE_GROUPS]
    for start in range(0, len(message), 6):
        number = int.from_bytes(message[start:start + 6], "big")
        data += [number // 900**power % 900 for power in range(4, -1, -1)]
    data.append(PAD)
    return data + check_words(data)


def module_rows(message):
    with tempfile.NamedTemporaryFile() as file:
        file.write(message)
        file.flush()
        command = ["zint", "-b", "PDF417", "--binary", f"--cols={COLUMNS}", "--secure=8", "--dump", "-i", file.name]
        dump = subprocess.check_output(command, text=True)
    return ["".join(f"{int(digit, 16):04b}" for digit in line.replace(" ", "")) for line in dump.splitlines()]


def observe():
    """Maps each pattern to 929 x (cluster / 3) + value + 1."""
    generator = random.Random(1)
    entries = {}
    while len(entries) < 3 * MODULUS:
        message = bytes(generator.randrange(128, 256) for _ in range(6 * GROUPS))
        rows = module_rows(message)
        for index, value in enumerate(codewords(message)):
            row, column = divmod(index, COLUMNS)
            start = 17 * (column + 2)
            entry = row % 3 * MODULUS + value + 1
            assert entries.setdefault(int(rows[row][start:start + 17], 2), entry) == entry
    assert sorted(entries.values()) == list(range(1, 3 * MODULUS + 1))
    return dict(sorted(entries.items()))


def print_array(declaration, items, per_line):
    print(f"{declaration} = {{")
    for start in range(0, len(items), per_line):
        print("    " + " ".join(item + "," for item in items[start:start + per_line]))
    print("};")


def main():
    entries = observe()
    print("// ISO/IEC 15438, annex A. Written by tools/generate_pdf417_patterns.py; do not edit.")
    print('#include "symbology/pdf417/symbol_table.h"\n\nnamespace quorvex::codec::pdf417 {\n\n// clang-format off')
    print_array("const std::array<int, kSymbolCount> PDF417SymbolPatterns", [f"{p:#x}" for p in entries], 12)
    print()
    print_array("const std::array<int, kSymbolCount> PDF417SymbolCodewords", [f"{e:4}" for e in entries.values()], 19)
    print("// clang-format on\n\n}  // namespace quorvex::codec::pdf417")


if __name__ == "__main__":
    main()
