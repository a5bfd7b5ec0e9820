#!/usr/bin/env python3
"""Prints src/symbology/maxicode/module_bit_numbers.cpp, the place of every MaxiCode bit as the zint program draws it.

Random symbols are encoded; a module carries the bit whose value it shared in all of them.
"""
import random
import re
import string
import subprocess

COLUMNS = 30
ROWS = 33
BITS = 144 * 6
SYMBOLS = 200
# The second-highest bit of the mode is 0 in every mode that exists, so it cannot be told from the light fixed modules.
CONSTANT_BIT = 2
CONSTANT_BIT_MODULE = 9 * COLUMNS + 16


def random_arguments(generator):
    def text(alphabet, length):
        return "".join(generator.choices(alphabet, k=length))

    mode = generator.randint(2, 6)
    alphabet = string.ascii_uppercase + "#$%&()*+,-./:"
    arguments = [f"--mode={mode}", "--data=" + text(alphabet, {2: 84, 3: 84, 5: 77}.get(mode, 93))]
    if mode == 2:
        arguments.append("--primary=" + text(string.digits, generator.randint(1, 9) + 6))
    elif mode == 3:
        arguments.append("--primary=" + text(alphabet, 6) + text(string.digits, 6))
    return arguments


def encode(arguments):
    """The bits of the codewords and the modules, row after row, as strings of 0 and 1."""
    output = subprocess.check_output(["zint", "-b", "MAXICODE", "--verbose", "--dump", *arguments], text=True)
    codewords = re.search(r"^Codewords:(.*)", output, re.MULTILINE).group(1).split()
    rows = [f"{int(line.replace(' ', ''), 16):032b}"[:COLUMNS] for line in output.splitlines()[-ROWS:]]
    return "".join(f"{int(word):06b}" for word in codewords), "".join(rows)


def observe():
    generator = random.Random(1)
    bits, modules = zip(*(encode(random_arguments(generator)) for _ in range(SYMBOLS)))
    bit_with_history = {history: number for number, history in enumerate(zip(*bits)) if number != CONSTANT_BIT}
    numbers = [bit_with_history.get(history, -1) for history in zip(*modules)]
    numbers[CONSTANT_BIT_MODULE] = CONSTANT_BIT
    assert sorted(number for number in numbers if number >= 0) == list(range(BITS))
    return numbers


def main():
    numbers = observe()
    print("// ISO/IEC 16023, figure 5. Written by tools/generate_maxicode_bit_numbers.py; do not edit.")
    print('#include "symbology/maxicode/module_bit_numbers.h"\n\nnamespace quorvex::codec::maxicode {\n')
    print("// clang-format off\nconst int16_t MaxiCodeModuleBitNumbers[kRows][kColumns] = {")
    for row in range(ROWS):
        cells = [f"{number:3}" for number in numbers[row * COLUMNS:(row + 1) * COLUMNS]]
        print("    {" + ", ".join(cells[:15]) + ",\n     " + ", ".join(cells[15:]) + "},")
    print("};\n// clang-format on\n\n}  // namespace quorvex::codec::maxicode")


if __name__ == "__main__":
    main()
