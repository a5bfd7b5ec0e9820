#pragma once

// Raw deflate data inflated in pieces of a size the caller chooses, into a buffer of the inflater's own that keeps
// what came before each piece in front of it. A stream is refused where the format or the window forbids what it
// holds: a code set that is over-subscribed or, but for a single code of one bit, incomplete; a code that no symbol
// has; a distance before the first byte or beyond the window. Nothing is read or written outside the input and the
// buffer, whatever the input holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/imaging/file_bytes.h"

namespace quorvex {

class Inflater {
 public:
  // The data in `input` were compressed with a window of 1 << windowBits bytes (8 to 15). No piece asked for is
  // longer than `longestPiece`, and at least `kept` bytes before each piece stay in front of it.
  Inflater(FileBytes input, int windowBits, std::size_t longestPiece, std::size_t kept);

  // The next `count` bytes, or null if the data end before or are unsound. They stand until the next call.
  const std::uint8_t* Inflate(std::size_t count);

  // The data end right after the bytes given so far: where the input goes on behind them, or nothing.
  std::optional<std::size_t> End();

  // Codes of literals and lengths up to this many bits are found with one look-up.
  static constexpr unsigned kLengthRootBits = 11;

  // An entry of a code's look-up table: what a code stands for and how many bits it takes, its extra bits included.
  struct Entry {
    std::uint16_t value;
    std::uint8_t bits;
    std::uint8_t kind;
  };

 private:
  enum class State { kBlockHead, kStored, kCodes, kDone, kFailed };

  // Room in the buffer for count more bytes behind those given, and the history before them.
  bool MakeRoom(std::size_t count);
  // Inflates until the buffer holds `target` bytes or the data end; false if they are unsound.
  bool Run(std::size_t target);
  bool ReadBlockHead();
  bool ReadCodeLengths();
  // For each root entry of a length whose bits leave room for the distance code behind it, that distance.
  void PairLengthsWithDistances();
  bool CopyStored(std::size_t target);
  template <bool kNearEnd>
  bool DecodeCodes(std::size_t target);

  // The bit buffer: `m_bitCount` bits are valid, the next bit of the stream lowest.
  void RefillBytewise();
  bool Need(unsigned count);
  std::uint32_t Take(unsigned count);

  FileBytes m_input;
  std::size_t m_at = 0;
  std::uint64_t m_bits = 0;
  unsigned m_bitCount = 0;

  std::vector<std::uint8_t> m_buffer;
  std::size_t m_longestPiece;
  std::size_t m_window;
  std::size_t m_history;
  std::size_t m_given = 0;     // Bytes of the buffer handed out.
  std::size_t m_produced = 0;  // Bytes of the buffer inflated, which may pass those handed out by one match.

  State m_state = State::kBlockHead;
  bool m_lastBlock = false;
  std::size_t m_storedLeft = 0;
  std::vector<Entry> m_lengths;
  std::vector<Entry> m_distances;
  // Distances by the root index of the length before them; none where `bits` is 0.
  std::array<Entry, std::size_t{1} << kLengthRootBits> m_pairs;
};

}  // namespace quorvex
