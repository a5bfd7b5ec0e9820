#!/usr/bin/env python3
"""Prints src/symbology/dotcode/codeword_patterns.cpp, the nine dots of every DotCode codeword as zint draws them.

Random symbols are encoded. Each prints its masked codewords and its dots in reading order: the two dots of the mask,
then nine dots for each codeword. A codeword value takes the pattern that it had in every symbol. The same run checks
the reading order: the dots of the printed matrix, walked column by column as the decoder walks them, must give the
printed bits.
"""
import random
import re
import string
import subprocess
import sys

SYMBOLS = 300
CODEWORD_VALUES = 113
MASK_BITS = 2
CODEWORD_BITS = 9
# Masks from this one on are the four masks again with every corner dot set, which error correction has to undo.
FORCED_CORNER_MASKS = 4


def random_data(generator):
    alphabet = string.ascii_letters + string.digits + " !#$%&()*+,-./:;<=>?@[]^_{|}~"
    kind = generator.randint(0, 2)
    length = generator.randint(1, 60)
    if kind == 0:
        return ["--data=" + "".join(generator.choices(alphabet, k=length))]
    if kind == 1:
        return ["--data=" + "".join(generator.choices(string.digits, k=length))]
    data = "".join(f"\\x{generator.randint(0, 255):02X}" for _ in range(length))
    return ["--binary", "--esc", "--data=" + data]


def encode(arguments):
    """Masked codewords, bits in reading order, the rows of dots, and whether the corner dots were forced on."""
    output = subprocess.check_output(["zint", "-b", "115", "--verbose", "--dump", *arguments], text=True)
    mask = int(re.search(r"^Applying mask (\d+)", output, re.MULTILINE).group(1))
    width, height = map(int, re.search(r"^Width = (\d+), Height = (\d+)", output, re.MULTILINE).groups())
    words = re.findall(r"\[(\d+)\]", " ".join(re.findall(r"^Masked (?:codewords|ECCs).*", output, re.MULTILINE)))
    bits = re.search(r"^Binary \(\d+\): ([01]+)", output, re.MULTILINE).group(1)
    rows = [bin(int(line.replace(" ", ""), 16))[2:].zfill(4 * len(line.replace(" ", "")))[:width]
            for line in output.strip().splitlines()[-height:]]
    return [int(word) for word in words], bits, rows, mask >= FORCED_CORNER_MASKS


def reading_order(width, height):
    """Positions (column, row) of the frame in the order of the dots, the five corner dots last."""
    columns, rows = width, height
    order = []
    for column in range(columns):
        first, end = {0: (2, rows - 2), 1: (1, rows - 1), columns - 2: (1, rows - 1), columns - 1: (2, rows)}.get(
            column, (column % 2, rows))
        order += [(column, row) for row in range(first, end, 2)]
    return order + [(0, rows - 2), (columns - 2, rows - 1), (1, rows - 1), (columns - 1, 0), (0, 0)]


def check_reading_order(bits, rows):
    """An odd height is read in the frame turned a quarter: frame column a, row b is the dot (b, height - 1 - a)."""
    height, width = len(rows), len(rows[0])
    if height % 2:
        dots = "".join(rows[height - 1 - column][row] for column, row in reading_order(height, width))
    else:
        dots = "".join(rows[row][column] for column, row in reading_order(width, height))
    if dots != bits:
        sys.exit(f"the reading order differs from the encoder's: {width} x {height}")


def observe():
    generator = random.Random(1)
    patterns = {}
    for _ in range(SYMBOLS):
        words, bits, rows, forced_corners = encode(random_data(generator))
        if not forced_corners:
            check_reading_order(bits, rows)
        for index, word in enumerate(words):
            start = MASK_BITS + CODEWORD_BITS * index
            pattern = int(bits[start:start + CODEWORD_BITS], 2)
            if patterns.setdefault(word, pattern) != pattern:
                sys.exit(f"codeword {word} has two patterns")
    if sorted(patterns) != list(range(CODEWORD_VALUES)):
        sys.exit("some codeword values were never seen")
    return [patterns[value] for value in range(CODEWORD_VALUES)]


def main():
    patterns = observe()
    print("// AIM DotCode, codeword table. Written by tools/generate_dotcode_patterns.py; do not edit.")
    print('#include "symbology/dotcode/codeword_patterns.h"\n\nnamespace quorvex::codec::dotcode {\n')
    print("// clang-format off\nconst std::array<uint16_t, kCodewordValues> DotCodeCodewordPatterns = {")
    for first in range(0, CODEWORD_VALUES, 10):
        print("    " + ", ".join(f"0x{pattern:03X}" for pattern in patterns[first:first + 10]) + ",")
    print("};\n// clang-format on\n\n}  // namespace quorvex::codec::dotcode")


if __name__ == "__main__":
    main()
