#include "platform/imaging/inflate.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvex {
namespace {

constexpr unsigned kLongestCode = 15;
// Codes up to the root's length are found with one look-up, longer ones in a second table behind the root entry of
// their first bits, indexed by the bits up to the longest code.
constexpr unsigned kDistanceRootBits = 10;
constexpr unsigned kCodeLengthRootBits = 7;
constexpr int kLengthSymbols = 288, kDistanceSymbols = 32, kCodeLengthSymbols = 19;
constexpr std::size_t TableSize(unsigned rootBits, int symbols) {
  return (std::size_t{1} << rootBits) + (static_cast<std::size_t>(symbols) << (kLongestCode - rootBits));
}

// What an entry stands for. Lengths and distances have none of these flags but the count of their extra bits, and
// the bits they take count those as well.
constexpr std::uint8_t kLiteralEntry = 0x80, kBlockEndEntry = 0x40, kSecondTableEntry = 0x20, kNoSymbolEntry = 0x10;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The lowest n bits, for each n that extra bits may have.
constexpr std::array<std::uint64_t, 16> kLowBits = {0,   1,   3,    7,    15,   31,   63,    127,
                                                    255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
// Bytes written past the end asked for: the last match begun before it, and whole words of a copy.
constexpr std::size_t kOverrun = 512;

// Each byte with its bits in the opposite order.
constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> reversed{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) reversed[byte] |= static_cast<std::uint8_t>((byte >> bit & 1) << (7 - bit));
  }
  return reversed;
}();

enum class TableKind { kCodeLengths, kLengths, kDistances };

Inflater::Entry SymbolEntry(TableKind kind, int symbol, unsigned bits) {
  const auto length = static_cast<std::uint8_t>(bits);
  switch (kind) {
    case TableKind::kCodeLengths:
      return {static_cast<std::uint16_t>(symbol), length, 0};
    case TableKind::kLengths:
      if (symbol < 256) return {static_cast<std::uint16_t>(symbol), length, kLiteralEntry};
      if (symbol == 256) return {0, length, kBlockEndEntry};
      if (symbol - 257 < static_cast<int>(kLengthBase.size()))
        return {kLengthBase[symbol - 257], static_cast<std::uint8_t>(bits + kLengthExtra[symbol - 257]),
                kLengthExtra[symbol - 257]};
      return {0, length, kNoSymbolEntry};
    case TableKind::kDistances:
      if (symbol < static_cast<int>(kDistanceBase.size()))
        return {kDistanceBase[symbol], static_cast<std::uint8_t>(bits + kDistanceExtra[symbol]),
                kDistanceExtra[symbol]};
      return {0, length, kNoSymbolEntry};
  }
  return {0, length, kNoSymbolEntry};
}

// The look-up table of a canonical code from the code lengths of its symbols; false for a set of lengths that the
// format refuses. No code at all makes a table whose every entry has no symbol (but the code lengths' code needs
// codes); an incomplete set is allowed only as a single code of one bit, whose other bit has no symbol.
bool BuildTable(const std::uint8_t* lengths, int symbols, TableKind kind, unsigned rootBits, Inflater::Entry* table) {
  std::array<int, kLongestCode + 1> counts{};
  for (int symbol = 0; symbol < symbols; ++symbol) ++counts[lengths[symbol]];
  counts[0] = 0;
  unsigned longest = kLongestCode;
  while (longest > 0 && counts[longest] == 0) --longest;
  const std::size_t rootSize = std::size_t{1} << rootBits;
  const Inflater::Entry none{0, 1, kNoSymbolEntry};
  if (longest == 0) {
    std::fill(table, table + rootSize, none);
    return kind != TableKind::kCodeLengths;
  }
  int left = 1;
  for (unsigned length = 1; length <= kLongestCode; ++length) {
    left = 2 * left - counts[length];
    if (left < 0) return false;
  }
  if (left > 0) {
    if (kind == TableKind::kCodeLengths || longest != 1) return false;
    std::fill(table, table + rootSize, none);
  }
  std::array<unsigned, kLongestCode + 1> next{};
  for (unsigned length = 1, code = 0; length <= kLongestCode; ++length) {
    code = (code + counts[length - 1]) << 1;
    next[length] = code;
  }
  // The stream holds codes first bit first, so the table is indexed by the codes reversed.
  std::array<std::uint16_t, kLengthSymbols> reversed{};
  for (int symbol = 0; symbol < symbols; ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const unsigned code = next[length]++;
    reversed[symbol] =
        static_cast<std::uint16_t>((kReversedBytes[code & 0xff] << 8 | kReversedBytes[code >> 8]) >> (16 - length));
  }
  // No code is the start of another, so the first bits of a long code are no short code; their root entries, which
  // may still lead to the second tables of an earlier code, are cleared before any is made.
  for (int symbol = 0; symbol < symbols; ++symbol) {
    if (lengths[symbol] > rootBits) table[reversed[symbol] & (rootSize - 1)] = none;
  }
  const unsigned secondBits = kLongestCode - rootBits;
  std::size_t secondTables = rootSize;
  for (int symbol = 0; symbol < symbols; ++symbol) {
    const unsigned length = lengths[symbol];
    if (length == 0) continue;
    const Inflater::Entry entry = SymbolEntry(kind, symbol, length);
    if (length <= rootBits) {
      for (std::size_t i = reversed[symbol]; i < rootSize; i += std::size_t{1} << length) table[i] = entry;
      continue;
    }
    Inflater::Entry& root = table[reversed[symbol] & (rootSize - 1)];
    if (!(root.kind & kSecondTableEntry)) {
      root = {static_cast<std::uint16_t>(secondTables), 0, kSecondTableEntry};
      secondTables += std::size_t{1} << secondBits;
    }
    for (std::size_t i = reversed[symbol] >> rootBits; i < std::size_t{1} << secondBits;
         i += std::size_t{1} << (length - rootBits))
      table[root.value + i] = entry;
  }
  return true;
}

}  // namespace

Inflater::Inflater(FileBytes input, int windowBits, std::size_t longestPiece, std::size_t kept)
    : m_input(input),
      m_buffer(std::max(std::size_t{1} << windowBits, kept) + 2 * longestPiece + 2 * kOverrun),
      m_longestPiece(longestPiece),
      m_window(std::size_t{1} << windowBits),
      m_history(std::max(m_window, kept)),
      m_lengths(TableSize(kLengthRootBits, kLengthSymbols)),
      m_distances(TableSize(kDistanceRootBits, kDistanceSymbols)) {}

const std::uint8_t* Inflater::Inflate(std::size_t count) {
  if (count > m_longestPiece || !MakeRoom(count)) return nullptr;
  const std::size_t target = m_given + count;
  // The data may end, soundly, before the piece does.
  if (!Run(target) || m_produced < target) return nullptr;
  const std::uint8_t* const piece = m_buffer.data() + m_given;
  m_given = target;
  return piece;
}

std::optional<std::size_t> Inflater::End() {
  if (m_produced > m_given || !MakeRoom(1) || !Run(m_given + 1) || m_state != State::kDone) return std::nullopt;
  return m_at - m_bitCount / 8;
}

bool Inflater::MakeRoom(std::size_t count) {
  if (m_state == State::kFailed) return false;
  if (m_given + count + kOverrun <= m_buffer.size()) return true;
  // Only the history before the bytes handed out last is kept, with those inflated past them.
  const std::size_t from = m_given - m_history;
  std::memmove(m_buffer.data(), m_buffer.data() + from, m_produced - from);
  m_given -= from;
  m_produced -= from;
  return true;
}

bool Inflater::Run(std::size_t target) {
  while (m_produced < target) {
    switch (m_state) {
      case State::kBlockHead:
        if (m_lastBlock) {
          m_state = State::kDone;
        } else if (!ReadBlockHead()) {
          m_state = State::kFailed;
        }
        break;
      case State::kStored:
        if (!CopyStored(target)) m_state = State::kFailed;
        break;
      case State::kCodes:
        if (!(m_input.size() - m_at >= 16 ? DecodeCodes<false>(target) : DecodeCodes<true>(target)))
          m_state = State::kFailed;
        break;
      case State::kDone:
        return true;
      case State::kFailed:
        return false;
    }
  }
  return m_state != State::kFailed;
}

void Inflater::RefillBytewise() {
  while (m_bitCount <= 56 && m_at < m_input.size()) {
    m_bits |= std::uint64_t{m_input[m_at++]} << m_bitCount;
    m_bitCount += 8;
  }
}

bool Inflater::Need(unsigned count) {
  RefillBytewise();
  return m_bitCount >= count;
}

std::uint32_t Inflater::Take(unsigned count) {
  const auto value = static_cast<std::uint32_t>(m_bits & ((std::uint64_t{1} << count) - 1));
  m_bits >>= count;
  m_bitCount -= count;
  return value;
}

bool Inflater::ReadBlockHead() {
  if (!Need(3)) return false;
  m_lastBlock = Take(1) != 0;
  switch (Take(2)) {
    case 0: {
      Take(m_bitCount % 8);
      if (!Need(32)) return false;
      const std::uint32_t length = Take(16), complement = Take(16);
      if (length != (~complement & 0xffff)) return false;
      // The whole bytes left in the bit buffer go back to the input, to be copied from there.
      m_at -= m_bitCount / 8;
      m_bits = 0;
      m_bitCount = 0;
      m_storedLeft = length;
      m_state = State::kStored;
      return true;
    }
    case 1: {
      std::array<std::uint8_t, kLengthSymbols + kDistanceSymbols> lengths;
      std::fill(lengths.begin(), lengths.begin() + 144, 8);
      std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
      std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
      std::fill(lengths.begin() + 280, lengths.begin() + kLengthSymbols, 8);
      std::fill(lengths.begin() + kLengthSymbols, lengths.end(), 5);
      BuildTable(lengths.data(), kLengthSymbols, TableKind::kLengths, kLengthRootBits, m_lengths.data());
      BuildTable(lengths.data() + kLengthSymbols, kDistanceSymbols, TableKind::kDistances, kDistanceRootBits,
                 m_distances.data());
      PairLengthsWithDistances();
      m_state = State::kCodes;
      return true;
    }
    case 2:
      if (!ReadCodeLengths()) return false;
      PairLengthsWithDistances();
      m_state = State::kCodes;
      return true;
    default:
      return false;
  }
}

bool Inflater::ReadCodeLengths() {
  if (!Need(14)) return false;
  const int lengthCount = static_cast<int>(Take(5)) + 257, distanceCount = static_cast<int>(Take(5)) + 1;
  const int codeLengthCount = static_cast<int>(Take(4)) + 4;
  if (lengthCount > 286 || distanceCount > 30) return false;
  constexpr std::array<std::uint8_t, kCodeLengthSymbols> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, kCodeLengthSymbols> codeLengths{};
  for (int i = 0; i < codeLengthCount; ++i) {
    if (!Need(3)) return false;
    codeLengths[kOrder[i]] = static_cast<std::uint8_t>(Take(3));
  }
  std::array<Entry, std::size_t{1} << kCodeLengthRootBits> codeTable;
  if (!BuildTable(codeLengths.data(), kCodeLengthSymbols, TableKind::kCodeLengths, kCodeLengthRootBits,
                  codeTable.data()))
    return false;
  // The lengths of both codes run on as one sequence, a repeat may cross from one to the other.
  std::array<std::uint8_t, kLengthSymbols + kDistanceSymbols> lengths{};
  const int total = lengthCount + distanceCount;
  for (int n = 0; n < total;) {
    RefillBytewise();
    const Entry entry = codeTable[m_bits & (codeTable.size() - 1)];
    if (entry.bits > m_bitCount) return false;
    Take(entry.bits);
    if (entry.value < 16) {
      lengths[n++] = static_cast<std::uint8_t>(entry.value);
      continue;
    }
    std::uint8_t repeated = 0;
    int times = 0;
    if (entry.value == 16) {
      if (n == 0 || !Need(2)) return false;
      repeated = lengths[n - 1];
      times = 3 + static_cast<int>(Take(2));
    } else if (entry.value == 17) {
      if (!Need(3)) return false;
      times = 3 + static_cast<int>(Take(3));
    } else {
      if (!Need(7)) return false;
      times = 11 + static_cast<int>(Take(7));
    }
    if (times > total - n) return false;
    std::fill_n(lengths.begin() + n, times, repeated);
    n += times;
  }
  if (lengths[256] == 0) return false;
  return BuildTable(lengths.data(), lengthCount, TableKind::kLengths, kLengthRootBits, m_lengths.data()) &&
         BuildTable(lengths.data() + lengthCount, distanceCount, TableKind::kDistances, kDistanceRootBits,
                    m_distances.data());
}

void Inflater::PairLengthsWithDistances() {
  constexpr std::uint8_t kNotAMatch = kLiteralEntry | kBlockEndEntry | kSecondTableEntry | kNoSymbolEntry;
  for (std::size_t index = 0; index < m_pairs.size(); ++index) {
    const Entry length = m_lengths[index];
    Entry& pair = m_pairs[index];
    pair = {0, 0, 0};
    if (length.kind & kNotAMatch || length.bits >= kLengthRootBits) continue;
    // The bits of the index behind the length are the first of the distance code; the entry of a code no longer
    // than they are stands wherever the root index starts with them.
    const Entry distance = m_distances[index >> length.bits];
    const auto distanceCodeBits = static_cast<unsigned>(distance.bits - distance.kind);
    if (distance.kind & kNotAMatch || distanceCodeBits > kLengthRootBits - length.bits) continue;
    pair = {distance.value, static_cast<std::uint8_t>(length.bits + distance.bits), distance.kind};
  }
}

bool Inflater::CopyStored(std::size_t target) {
  if (m_storedLeft == 0) {
    m_state = State::kBlockHead;
    return true;
  }
  const std::size_t count = std::min(m_storedLeft, target - m_produced);
  if (m_input.size() - m_at < count) return false;
  std::memcpy(m_buffer.data() + m_produced, m_input.data() + m_at, count);
  m_at += count;
  m_produced += count;
  m_storedLeft -= count;
  return true;
}

// Symbols of a block of codes until the block ends or `target` bytes of the buffer are inflated. Far from the end
// of the input the bit buffer is refilled eight bytes at a time, and holds at least 56 bits after each refill: enough
// for three literals (at most 45) or for a length with its distance (at most 48). Near the end it is refilled a byte at
// a time, and every code is checked to lie within the bits that are left.
template <bool kNearEnd>
bool Inflater::DecodeCodes(std::size_t target) {
  std::uint8_t* const begin = m_buffer.data();
  std::uint8_t* out = begin + m_produced;
  std::uint8_t* const end = begin + target;
  const Entry* const lengths = m_lengths.data();
  const Entry* const distances = m_distances.data();
  const Entry* const pairs = m_pairs.data();
  const std::uint8_t* const input = m_input.data();
  const std::size_t inputSize = m_input.size();
  const std::size_t window = m_window;
  // Far from the end two refills need no more than sixteen bytes.
  const std::size_t lastFastRefill = inputSize < 16 ? 0 : inputSize - 16;
  std::uint64_t bits = m_bits;
  unsigned bitCount = m_bitCount;
  std::size_t at = m_at;
  constexpr std::uint64_t kLengthRoot = (std::uint64_t{1} << kLengthRootBits) - 1;
  constexpr std::uint64_t kDistanceRoot = (std::uint64_t{1} << kDistanceRootBits) - 1;
  constexpr std::uint64_t kLengthSecond = (std::uint64_t{1} << (kLongestCode - kLengthRootBits)) - 1;
  constexpr std::uint64_t kDistanceSecond = (std::uint64_t{1} << (kLongestCode - kDistanceRootBits)) - 1;
  // The bits of the buffer above its count are the input's next bytes as well, so that loading them again over them
  // changes nothing.
  const auto refill = [&] {
    if constexpr (kNearEnd) {
      while (bitCount <= 56 && at < inputSize) {
        bits |= std::uint64_t{input[at++]} << bitCount;
        bitCount += 8;
      }
    } else {
      std::uint64_t word;
      std::memcpy(&word, input + at, sizeof word);
      bits |= word << bitCount;
      at += (63 - bitCount) >> 3;
      bitCount |= 56;
    }
  };
  const auto drop = [&](unsigned count) {
    bits >>= count;
    bitCount -= count;
  };
  bool sound = true;
  bool blockEnded = false;
  while (out < end) {
    if (!kNearEnd && at > lastFastRefill) break;
    refill();
    Entry entry = lengths[bits & kLengthRoot];
    if constexpr (!kNearEnd) {
      if (entry.kind == kLiteralEntry) {
        drop(entry.bits);
        *out++ = static_cast<std::uint8_t>(entry.value);
        entry = lengths[bits & kLengthRoot];
        if (entry.kind == kLiteralEntry) {
          drop(entry.bits);
          *out++ = static_cast<std::uint8_t>(entry.value);
          entry = lengths[bits & kLengthRoot];
          if (entry.kind == kLiteralEntry) {
            drop(entry.bits);
            *out++ = static_cast<std::uint8_t>(entry.value);
            continue;
          }
        }
        refill();
      }
    }
    std::size_t length, distance;
    const Entry pair = kNearEnd ? Entry{} : pairs[bits & kLengthRoot];
    if (pair.bits != 0) {
      // A length with its distance in the bits of one look-up.
      const std::uint64_t taken = bits;
      drop(pair.bits);
      length = entry.value + (taken >> (entry.bits - entry.kind) & kLowBits[entry.kind]);
      distance = pair.value + (taken >> (pair.bits - pair.kind) & kLowBits[pair.kind]);
    } else {
      if (entry.kind & kSecondTableEntry) entry = lengths[entry.value + (bits >> kLengthRootBits & kLengthSecond)];
      if (kNearEnd && entry.bits > bitCount) {
        sound = false;
        break;
      }
      if (entry.kind == kLiteralEntry) {
        drop(entry.bits);
        *out++ = static_cast<std::uint8_t>(entry.value);
        continue;
      }
      if (entry.kind & kBlockEndEntry) {
        drop(entry.bits);
        blockEnded = true;
        break;
      }
      if (entry.kind & kNoSymbolEntry) {
        sound = false;
        break;
      }
      // A length or a distance is taken with its extra bits at once; they follow the code's own bits.
      std::uint64_t taken = bits;
      drop(entry.bits);
      length = entry.value + (taken >> (entry.bits - entry.kind) & kLowBits[entry.kind]);
      if constexpr (kNearEnd) refill();
      entry = distances[bits & kDistanceRoot];
      if (entry.kind & kSecondTableEntry)
        entry = distances[entry.value + (bits >> kDistanceRootBits & kDistanceSecond)];
      if (entry.kind & kNoSymbolEntry || (kNearEnd && entry.bits > bitCount)) {
        sound = false;
        break;
      }
      taken = bits;
      drop(entry.bits);
      distance = entry.value + (taken >> (entry.bits - entry.kind) & kLowBits[entry.kind]);
    }
    if (distance > window || distance > static_cast<std::size_t>(out - begin)) {
      sound = false;
      break;
    }
    const std::uint8_t* from = out - distance;
    std::uint8_t* const stop = out + length;
    if (distance >= 8) {
      // Each word read lies wholly before the one written.
      do {
        std::memcpy(out, from, 8);
        out += 8;
        from += 8;
      } while (out < stop);
    } else if (distance == 1) {
      std::memset(out, *from, length);
    } else {
      for (; out < stop; ++out, ++from) *out = *from;
    }
    out = stop;
  }
  m_bits = bits;
  m_bitCount = bitCount;
  m_at = at;
  m_produced = static_cast<std::size_t>(out - begin);
  if (blockEnded) m_state = State::kBlockHead;
  return sound;
}

}  // namespace quorvex
