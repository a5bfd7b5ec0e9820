#!/usr/bin/env python3
"""Writes src/symbology/postal/intelligent_mail_table.h: which character bit each half of each bar carries.

The ten 13-bit characters of a symbol follow from its digits by the arithmetic of USPS-B-3200. Where their bits go is
observed: over enough random symbols drawn by zint, every bar half agrees with exactly one character bit.

    tools/generate_intelligent_mail_table.py > src/symbology/postal/intelligent_mail_table.h
"""
import random
import subprocess

BARS, CHARACTERS, BITS, SYMBOLS = 65, 10, 13, 64


def n_of_13(ones):
    front, back = [], []
    for value in range(1 << BITS):
        reversal = int(f"{value:013b}"[::-1], 2)
        if bin(value).count("1") == ones and reversal >= value:
            if reversal == value:
                back.insert(0, value)
            else:
                front += [value, reversal]
    return front + back


CHARACTER_TABLE = n_of_13(5) + n_of_13(2)


def frame_check(value):
    check = 0x7FF
    for bit in reversed(range(102)):
        carry = (check >> 10 ^ value >> bit) & 1
        check = (check << 1 ^ (0xF35 if carry else 0)) & 0x7FF
    return check


def characters(tracking, routing):
    """The characters A to J of a 20-digit tracking code with an 11-digit routing code."""
    value = ((int(routing) + 1000100001) * 10 + int(tracking[0])) * 5 + int(tracking[1])
    value = value * 10**18 + int(tracking[2:])
    check = frame_check(value)
    value, last = divmod(value, 636)
    codewords = [2 * last]
    for _ in range(8):
        value, codeword = divmod(value, 1365)
        codewords.insert(0, codeword)
    codewords.insert(0, value + 659 * (check >> 10))
    return [CHARACTER_TABLE[codeword] ^ (0x1FFF if check >> i & 1 else 0) for i, codeword in enumerate(codewords)]


def draw(tracking, routing):
    """The descender flags and the ascender flags of the bars."""
    dump = subprocess.run(["zint", "-b", "USPS_IMAIL", "--dump", "-d", f"{tracking}-{routing}"],
                          capture_output=True, text=True, check=True).stdout
    top, _, bottom = ("".join(f"{int(h, 16):04b}" for h in row.replace(" ", "")) for row in dump.splitlines())
    return [[int(row[2 * bar]) for bar in range(BARS)] for row in (bottom, top)]


def main():
    rng = random.Random(1)
    inputs = [(f"{rng.randrange(10)}{rng.randrange(5)}{rng.randrange(10**18):018}", f"{rng.randrange(10**11):011}")
              for _ in range(SYMBOLS)]
    encoded, drawn = [characters(*i) for i in inputs], [draw(*i) for i in inputs]
    sources = {tuple(symbol[c] >> bit & 1 for symbol in encoded): (c, bit)
               for c in range(CHARACTERS) for bit in range(BITS)}
    assert len(sources) == CHARACTERS * BITS, "two character bits agree in every symbol"

    def source(half, bar):
        return "{%d, %2d}" % sources.pop(tuple(symbol[half][bar] for symbol in drawn))

    entries = [f"{{{source(0, bar)}, {source(1, bar)}}}," for bar in range(BARS)]
    rows = "\n".join("    " + " ".join(entries[i:i + 5]) for i in range(0, BARS, 5))
    print(f"""#pragma once

// Written by tools/generate_intelligent_mail_table.py.

namespace quorvex::qcr {{

struct IntelligentMailBit {{
  int character;  // 0 to 9 for A to J
  int bit;
}};

struct IntelligentMailBar {{
  IntelligentMailBit descender;
  IntelligentMailBit ascender;
}};

// USPS-B-3200, bar to character mapping.
// clang-format off
inline constexpr IntelligentMailBar kIntelligentMailBars[{BARS}] = {{
{rows}
}};
// clang-format on

}}  // namespace quorvex::qcr""")


if __name__ == "__main__":
    main()
