/*
 * Checks a decoder of raw deflate data against zlib. Streams come from zlib's compressor, from
 * hand-built bit sequences and from a random encoder, and most then go through two helpers that
 * turn a decoder's result into an optional Outcome. Both helpers give nullopt on a refusal, so one
 * equality check covers the bytes, the end position and the refusal itself. Random data comes from
 * a seeded generator whose state is passed along by reference, so the order of draws decides what
 * each test sees.
 */
#include "platform/imaging/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `end` counts the compressed bytes consumed, a partly used last byte counting as whole. The
// defaulted comparison also serves std::optional<Outcome>, where two empty optionals are equal, so
// two refusals count as agreement.
struct Outcome {
  Bytes data;
  std::size_t end = 0;
  bool operator==(const Outcome&) const = default;
};

// What zlib makes of raw compressed data that should inflate to `size` bytes, if it takes them as sound.
std::optional<Outcome> ZlibInflate(const Bytes& compressed, int windowBits, std::size_t size) {
  z_stream stream{};
  // A negative window size tells zlib that the data is raw, with neither header nor checksum.
  if (inflateInit2(&stream, -windowBits) != Z_OK) return std::nullopt;
  // The spare byte exposes a stream that yields more than `size`: it fills the extra room and
  // `written` no longer matches. It also keeps next_out non-null when `size` is 0, since zlib
  // rejects a null output pointer.
  Bytes data(size + 1);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = data.data();
  stream.avail_out = static_cast<uInt>(data.size());
  // One call is enough, because all the input and enough room are there from the start. A
  // truncated stream ends with a status other than Z_STREAM_END and counts as refused.
  const int status = inflate(&stream, Z_NO_FLUSH);
  const std::size_t written = stream.total_out, end = stream.total_in;
  inflateEnd(&stream);
  if (status != Z_STREAM_END || written != size) return std::nullopt;
  data.resize(size);
  return Outcome{data, end};
}

// The same from ours, asked for pieces of `piece` bytes.
std::optional<Outcome> OurInflate(const Bytes& compressed, int windowBits, std::size_t size, std::size_t piece) {
  Inflater inflater(compressed, windowBits, piece, 0);
  Outcome outcome;
  // Asks for `piece` bytes until the rest is smaller: 11 bytes in pieces of 3 are asked for as 3,
  // 3, 3 and 2. For a size of 0 the loop does not run, and End alone decides whether the stream is
  // sound.
  for (std::size_t done = 0; done < size; done += piece) {
    const std::size_t count = std::min(piece, size - done);
    const std::uint8_t* const bytes = inflater.Inflate(count);
    if (!bytes) return std::nullopt;
    // The bytes are copied out before the next call, so nothing here needs an earlier pointer to
    // stay valid.
    outcome.data.insert(outcome.data.end(), bytes, bytes + count);
  }
  // The output may be complete while the end code is still unread or bad, so success also depends
  // on End.
  const std::optional<std::size_t> end = inflater.End();
  if (!end) return std::nullopt;
  outcome.end = *end;
  return outcome;
}

// Makes raw deflate data in a single Z_FINISH call, which the room from deflateBound allows. The
// expectations do not stop the helper; a failure is recorded and the test goes on.
Bytes Deflate(const Bytes& data, int level, int strategy, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -windowBits, 8, strategy), Z_OK);
  Bytes compressed(deflateBound(&stream, data.size()) + 64);
  // For empty data this pointer may be null, which zlib accepts while avail_in is 0.
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(compressed.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return compressed;
}

// A linear congruential generator, wrapping at 32 bits. Its low bits repeat after short periods,
// so the lowest eight are dropped and results stay below 2^24. One draw more or less shifts
// whatever is drawn afterwards from the same seed.
std::uint32_t Random(std::uint32_t& seed) {
  seed = seed * 1103515245 + 12345;
  return seed >> 8;
}

// Kinds of data that meet every kind of block, code and match.
std::vector<std::pair<std::string, Bytes>> Samples() {
  std::vector<std::pair<std::string, Bytes>> samples;
  std::uint32_t seed = 7;
  Bytes noise(30000);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(Random(seed));
  samples.emplace_back("noise", noise);
  Bytes runs;
  // Runs are 1 to 300 bytes long, so some exceed 258, the longest match the format has, and need
  // more than one match. The last run may carry the total past 30000.
  while (runs.size() < 30000)
    runs.insert(runs.end(), 1 + Random(seed) % 300, static_cast<std::uint8_t>(Random(seed) % 4));
  samples.emplace_back("runs", runs);
  // Each distance from short ones that overlap the copy to the whole window: a stretch of noise, then it again.
  for (const std::size_t distance : {2, 3, 5, 7, 8, 9, 15, 16, 31, 258, 1000, 32768}) {
    Bytes repeats(distance + 2000);
    for (std::size_t i = 0; i < repeats.size(); ++i)
      repeats[i] = i < distance ? static_cast<std::uint8_t>(Random(seed)) : repeats[i - distance];
    samples.emplace_back("repeats at " + std::to_string(distance), repeats);
  }
  std::string text;
  const char* const words[] = {"the ", "reader ", "finds ", "codes ", "in ", "pictures ", "of ", "pages, ", "and\n"};
  while (text.size() < 30000) text += words[Random(seed) % 9];
  samples.emplace_back("text", Bytes(text.begin(), text.end()));
  // Rows of a picture behind their filter bytes: a gradient with a little noise.
  Bytes rows;
  // A row is one byte from 0 to 4 and 500 values. The largest value is (499 + 59) / 4 + 5 = 144,
  // so the cast to a byte does not wrap.
  for (int y = 0; y < 60; ++y) {
    rows.push_back(static_cast<std::uint8_t>(y % 5));
    for (int x = 0; x < 500; ++x) rows.push_back(static_cast<std::uint8_t>((x + y) / 4 + Random(seed) % 6));
  }
  samples.emplace_back("rows", rows);
  // With no bytes to ask for, this sample tests the end of the stream alone.
  samples.emplace_back("empty", Bytes{});
  return samples;
}

TEST(Inflate, GivesWhatWasCompressedInPiecesOfAnySize) {
  // The strategies steer zlib to different symbols: Z_HUFFMAN_ONLY emits no matches, Z_RLE only
  // matches at distance 1, and Z_FIXED no dynamic codes.
  const struct {
    int strategy;
    const char* name;
  } kStrategies[] = {{Z_DEFAULT_STRATEGY, "default"},
                     {Z_FILTERED, "filtered"},
                     {Z_HUFFMAN_ONLY, "huffman only"},
                     {Z_RLE, "runs"},
                     {Z_FIXED, "fixed"}};
  for (const auto& [name, data] : Samples()) {
    for (const auto& strategy : kStrategies) {
      // Level 0 stores the data uncompressed, which brings in stored blocks.
      for (int level = 0; level <= 9; ++level) {
        for (const int windowBits : {9, 12, 15}) {
          // The smaller windows run at levels 0, 3, 6 and 9 only, which keeps the number of
          // combinations down.
          if (windowBits < 15 && level % 3 != 0) continue;
          Bytes compressed = Deflate(data, level, strategy.strategy, windowBits);
          // Taken before the extra bytes are appended, since this is the end that the decoder must
          // report.
          const std::size_t size = compressed.size();
          // What follows the data is left alone.
          compressed.insert(compressed.end(), {1, 2, 3, 4});
          // The last size is one more than the data, so the whole output is asked for at once; the
          // added one also keeps the piece above 0 for the empty sample, as the loop in OurInflate
          // advances by it.
          for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, data.size() + 1}) {
            // One-byte pieces run at levels 1, 5 and 9; together with the check above, that leaves
            // only level 9 for the smaller windows.
            if (piece == 1 && level % 4 != 1) continue;
            const std::optional<Outcome> ours = OurInflate(compressed, windowBits, data.size(), piece);
            ASSERT_TRUE(ours) << name << ", " << strategy.name << ", level " << level << ", window " << windowBits
                              << ", pieces of " << piece;
            EXPECT_TRUE(ours->data == data) << name << ", " << strategy.name << ", level " << level;
            EXPECT_EQ(ours->end, size) << name << ", " << strategy.name << ", level " << level;
          }
        }
      }
    }
  }
}

// Bits written first bit first, and codes, which the format keeps first bit last.
class BitWriter {
 public:
  // Writes the lowest bit first, as the format wants for numbers: Bits(6, 3) writes 0, 1, 1. A
  // count of 0 writes nothing, which suits symbols without extra bits.
  BitWriter& Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit(value >> i & 1);
    return *this;
  }
  // Writes the highest bit first, as the format wants for Huffman codes: Code(6, 3) writes 1, 1,
  // 0.
  BitWriter& Code(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit(code >> i & 1);
    return *this;
  }
  // Returns a copy, so the bytes outlive a temporary writer at the end of a chain of calls. Unused
  // bits of the last byte are zero.
  Bytes Done() const { return m_bytes; }

 private:
  // Takes 0 or 1. A new byte is added at every eighth bit, before m_bytes.back() is used, and
  // bytes fill from their lowest bit: Bits(3, 3) on an empty writer leaves 0x03.
  void Bit(std::uint32_t bit) {
    if (m_count % 8 == 0) m_bytes.push_back(0);
    m_bytes.back() |= static_cast<std::uint8_t>(bit << (m_count % 8));
    ++m_count;
  }
  Bytes m_bytes;
  int m_count = 0;
};

// A fixed block of literals and matches, given as (length, distance) or (0, literal).
BitWriter& FixedSymbols(BitWriter& writer, std::initializer_list<std::pair<int, int>> symbols) {
  // The format's fixed code, whose four symbol ranges have their own first code and width. 'a'
  // (97) becomes 0x30 + 97 = 0x91 in 8 bits, and a match of length 10 is symbol 264, sent as 8 in
  // 7 bits.
  const auto lengthCode = [&](int symbol) -> BitWriter& {
    if (symbol < 144) return writer.Code(0x30 + symbol, 8);
    if (symbol < 256) return writer.Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return writer.Code(symbol - 256, 7);
    return writer.Code(0xc0 + symbol - 280, 8);
  };
  for (const auto& [length, value] : symbols) {
    if (length == 0) {
      lengthCode(value);
      continue;
    }
    // Lengths 3 to 10 and distances 1 to 4 need no extra bits: enough here.
    lengthCode(257 + length - 3);
    // Fixed distance codes are plain five-bit numbers, so distance 1 is code 0.
    writer.Code(value - 1, 5);
  }
  // Symbol 256 ends the block. The three header bits are the caller's to write beforehand, and no
  // padding follows, so another block can start at the very next bit.
  return lengthCode(256);
}

// A dynamic block's head from the lengths of both codes, each code length sent with a four-bit code, for 0 to 15.
BitWriter& DynamicHead(BitWriter& writer, const std::vector<int>& lengths, int lengthCount, int distanceCount,
                       bool last = true) {
  // The counts are sent less 257 and less 1 in five bits each, so 287 length codes or 31 distance
  // codes can still be written, though the format does not allow them. The 15 stands for 15 + 4 =
  // 19 code-length entries, the whole of kOrder.
  writer.Bits(last, 1).Bits(2, 2).Bits(lengthCount - 257, 5).Bits(distanceCount - 1, 5).Bits(15, 4);
  constexpr int kOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  // Sixteen codes of four bits fill the code space exactly, and canonical numbering makes each
  // code equal to its symbol. A length can therefore be written below as its own value: 5 goes out
  // as 0101.
  for (const int symbol : kOrder) writer.Bits(symbol < 16 ? 4 : 0, 3);
  for (const int length : lengths) writer.Code(length, 4);
  return writer;
}

// A dynamic block's head whose code lengths are sent as the given symbols of their code, each with its extra bits:
// 16 repeats the length before, 17 and 18 repeat zero.
BitWriter RepeatingHead(int lengthCount, int distanceCount, std::initializer_list<std::pair<int, int>> sequence) {
  BitWriter writer;
  writer.Bits(1, 1).Bits(2, 2).Bits(lengthCount - 257, 5).Bits(distanceCount - 1, 5).Bits(15, 4);
  constexpr int kOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  // Widths of 2 bits for 16, 3 for 17 and 18, and 5 for 0 to 15 make a complete code: 1/4 + 2/8 +
  // 16/32 = 1. Canonical numbering then gives code 0 to 16, codes 2 and 3 to 17 and 18, and 16 +
  // symbol to the rest, which are the numbers used below.
  for (const int symbol : kOrder) writer.Bits(symbol == 16 ? 2 : symbol > 16 ? 3 : 5, 3);
  // The extra bits add to a least count: 3 for symbols 16 and 17, 11 for 18. So {18, 86} is 97
  // zeros, which reaches 'a', and {18, 127}, {17, 7}, {17, 7} after its length are 138 + 10 + 10
  // zeros, which reach symbol 256. For symbols below 16 `extra` is ignored.
  for (const auto& [symbol, extra] : sequence) {
    if (symbol < 16) writer.Code(16 + symbol, 5);
    if (symbol == 16) writer.Code(0, 2).Bits(extra, 2);
    if (symbol == 17) writer.Code(2, 3).Bits(extra, 3);
    if (symbol == 18) writer.Code(3, 3).Bits(extra, 7);
  }
  return writer;
}

// Symbols not listed keep length 0, which means that they have no code.
std::vector<int> Lengths(int count, std::initializer_list<std::pair<int, int>> set) {
  std::vector<int> lengths(count);
  for (const auto& [symbol, length] : set) lengths[symbol] = length;
  return lengths;
}

// zlib judges each stream first, and its verdict must match the table's `sound`, so a wrongly
// built case shows up on its own. The decoder must then give the same Outcome or refusal at three
// piece sizes.
TEST(Inflate, RefusesWhatZlibRefusesAndTakesWhatItTakes) {
  // Literal/length code: 'a' and 'b' of two bits, the end and length 3 of two bits.
  std::vector<int> small = Lengths(258, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});
  // The format sends both lists of lengths as one sequence. The parameters are copies, so `small`
  // stays intact for the other cases.
  const auto withDistances = [](std::vector<int> lengths, std::vector<int> distances) {
    lengths.insert(lengths.end(), distances.begin(), distances.end());
    return lengths;
  };
  // The deduced return type is BitWriter, not a reference, so the local writer is copied out
  // before it is destroyed. The literal/length count is whatever remains after the distance
  // lengths: 259 lengths with one distance give 258.
  const auto dynamic = [&](const std::vector<int>& lengths, int distanceCount) {
    BitWriter writer;
    return DynamicHead(writer, lengths, static_cast<int>(lengths.size()) - distanceCount, distanceCount);
  };
  // With `small`, canonical numbering gives 'a', 'b', the end and length 3 the two-bit codes 0 to
  // 3. In "dynamic, one distance code" the codes 0, 3, 0, 2 thus read as 'a', length 3, distance 1
  // and the end, which makes four bytes. Stored cases pad the three header bits with five to reach
  // a byte boundary, then send the length and its complement.
  const struct {
    const char* name;
    Bytes stream;
    std::size_t size;
    bool sound;
  } kCases[] = {
      {"stored", BitWriter().Bits(1, 3).Bits(0, 5).Bits(3, 16).Bits(0xfffc, 16).Bits(0x636261, 24).Done(), 3, true},
      {"stored, length not complemented", BitWriter().Bits(1, 3).Bits(0, 5).Bits(3, 16).Bits(0xfffd, 16).Done(), 3,
       false},
      {"stored, cut short", BitWriter().Bits(1, 3).Bits(0, 5).Bits(3, 16).Bits(0xfffc, 16).Bits(0x6261, 16).Done(), 3,
       false},
      {"block type 3", BitWriter().Bits(7, 3).Bits(0, 13).Done(), 0, false},
      {"fixed, run at distance 1", FixedSymbols(BitWriter().Bits(3, 3), {{0, 'a'}, {10, 1}}).Done(), 11, true},
      {"fixed, distance beyond the start", FixedSymbols(BitWriter().Bits(3, 3), {{0, 'a'}, {3, 2}}).Done(), 4, false},
      {"fixed, distance code 30", BitWriter().Bits(3, 3).Code(0x30 + 'a', 8).Code(1, 7).Code(30, 5).Bits(0, 16).Done(),
       4, false},
      {"fixed, length code 286", BitWriter().Bits(3, 3).Code(0xc6, 8).Bits(0, 16).Done(), 0, false},
      {"two blocks, the first not last",
       FixedSymbols(FixedSymbols(BitWriter().Bits(2, 3), {{0, 'x'}}).Bits(3, 3), {{0, 'y'}, {3, 2}}).Done(), 5, true},
      {"dynamic, one distance code",
       dynamic(withDistances(small, {1}), 1).Code(0, 2).Code(3, 2).Code(0, 1).Code(2, 2).Done(), 4, true},
      {"dynamic, no distance code, literals only",
       dynamic(withDistances(small, {0}), 1).Code(0, 2).Code(1, 2).Code(2, 2).Done(), 2, true},
      {"dynamic, no distance code, but a match",
       dynamic(withDistances(small, {0}), 1).Code(0, 2).Code(3, 2).Code(0, 1).Code(2, 2).Done(), 4, false},
      {"dynamic, only the end code, of one bit",
       dynamic(withDistances(Lengths(257, {{256, 1}}), {1}), 1).Code(0, 1).Done(), 0, true},
      {"dynamic, only the end code, but its other bit",
       dynamic(withDistances(Lengths(257, {{256, 1}}), {1}), 1).Code(1, 1).Done(), 0, false},
      {"dynamic, literal code over-subscribed",
       dynamic(withDistances(Lengths(258, {{'a', 1}, {'b', 1}, {256, 1}}), {1}), 1).Code(0, 1).Done(), 0, false},
      {"dynamic, literal code incomplete",
       dynamic(withDistances(Lengths(258, {{'a', 1}, {256, 2}}), {1}), 1).Code(2, 2).Done(), 0, false},
      {"dynamic, distance code incomplete", dynamic(withDistances(small, {2, 0, 2}), 3).Code(0, 2).Code(2, 2).Done(), 1,
       false},
      {"dynamic, no end code", dynamic(withDistances(Lengths(258, {{'a', 1}, {257, 1}}), {1}), 1).Code(0, 1).Done(), 1,
       false},
      // 'a' and the end of one bit each, and one distance code.
      {"dynamic, lengths by repeats",
       RepeatingHead(257, 1, {{18, 86}, {1, 0}, {18, 127}, {17, 7}, {17, 7}, {1, 0}, {1, 0}})
           .Code(0, 1)
           .Code(1, 1)
           .Done(),
       1, true},
      {"dynamic, a repeat past the last length",
       RepeatingHead(257, 2, {{18, 86}, {1, 0}, {18, 127}, {17, 7}, {17, 7}, {1, 0}, {16, 0}}).Code(1, 1).Done(), 0,
       false},
      {"dynamic, a repeat before any length",
       RepeatingHead(257, 1, {{16, 0}, {18, 83}, {1, 0}, {18, 127}, {17, 7}, {17, 7}, {1, 0}, {1, 0}})
           .Code(1, 1)
           .Done(),
       0, false},
      {"dynamic, 287 literal/length codes",
       dynamic(withDistances(Lengths(287, {{'a', 1}, {256, 1}}), {1}), 1).Code(1, 1).Done(), 0, false},
      {"dynamic, 31 distance codes", dynamic(withDistances(small, Lengths(31, {{0, 1}})), 31).Code(2, 2).Done(), 0,
       false},
  };
  for (const auto& c : kCases) {
    const std::optional<Outcome> reference = ZlibInflate(c.stream, 15, c.size);
    EXPECT_EQ(reference.has_value(), c.sound) << c.name;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
      // Comparing the optionals requires the same end position as well as the same bytes. How far
      // the decoder got before a refusal is not compared.
      EXPECT_EQ(OurInflate(c.stream, 15, c.size, piece), reference) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(Inflate, AgreesWithZlibOnDamagedData) {
  std::uint32_t seed = 99;
  Bytes data(3000);
  // Stretches of 300 bytes with 16 random values alternate with 400 bytes of slowly rising values,
  // seven equal ones in a row, so the streams hold both literals and matches.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i % 700 < 300 ? Random(seed) % 16 : i / 7);
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
    for (const int level : {0, 6}) {
      const Bytes compressed = Deflate(data, level, strategy, 15);
      int refused = 0;
      // A damaged stream may still be sound with other bytes, as when a flip hits stored data;
      // then those bytes must agree too. One that inflates to another length counts as a refusal.
      // A failed assertion leaves only this lambda, so the loops carry on with the next damage.
      const auto compare = [&](const Bytes& damaged, const std::string& how) {
        const std::optional<Outcome> reference = ZlibInflate(damaged, 15, data.size());
        refused += !reference;
        ASSERT_EQ(OurInflate(damaged, 15, data.size(), 1000), reference) << how;
      };
      // Steps widen with the size: every length up to 50, then every second one, and so on. The
      // uncut stream is not among them.
      for (std::size_t size = 0; size < compressed.size(); size += 1 + size / 50)
        compare(Bytes(compressed.begin(), compressed.begin() + size), "cut to " + std::to_string(size));
      // Flips each of the first 400 bits, where the first block's head lies, then bits further and
      // further apart.
      for (std::size_t bit = 0; bit < 8 * compressed.size(); bit += 1 + bit / 400) {
        Bytes damaged = compressed;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1 << bit % 8);
        compare(damaged, "bit " + std::to_string(bit) + " flipped");
      }
      // Guards against a test that proves nothing because no damage was ever refused.
      EXPECT_GT(refused, 0);
    }
  }
}

// The first distance of each distance code and the count of its extra bits.
int DistanceBase(int symbol) { return symbol < 4 ? symbol + 1 : ((2 + symbol % 2) << (symbol / 2 - 1)) + 1; }
// Codes from 4 on come in pairs that share a count of extra bits. Code 6 has 2 and starts at (2 <<
// 2) + 1 = 9, so it covers 9 to 12; code 29 has 13, starts at 24577 and ends at 32768.
int DistanceExtraBits(int symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

// The code lengths of a complete code over `leaves` of the symbols, one of them `wanted`, from a tree grown by
// splitting leaves at random or always the deepest, which reaches the longest codes.
std::vector<int> RandomCode(std::uint32_t& seed, int symbols, int leaves, bool deepest, int wanted) {
  // Two leaves of one bit are the smallest complete code, so fewer than two cannot be had here.
  // `leaves` must not exceed `symbols`, or the last loop would run past `order`.
  std::vector<int> depths = {1, 1};
  while (static_cast<int>(depths.size()) < leaves) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < depths.size(); ++i)
      if (depths[i] < 15) open.push_back(i);
    if (open.empty()) break;
    // A split turns a leaf of depth d into two of depth d + 1, which keeps the code complete.
    // Taking the last open leaf grows a chain: 16 leaves have depths 1, 2 and so on to 14, then 15
    // twice. Leaves at 15, the format's limit, are no longer open.
    const std::size_t split = deepest ? open.back() : open[Random(seed) % open.size()];
    depths.push_back(++depths[split]);
  }
  std::vector<int> order(symbols);
  for (int i = 0; i < symbols; ++i) order[i] = i;
  // A shuffle decides which symbols get a code: the first depths.size() entries of `order` do, and
  // the rest keep length 0.
  for (int i = symbols - 1; i > 0; --i) std::swap(order[i], order[Random(seed) % (i + 1)]);
  // Moving `wanted` to the front ensures that it has a code, whatever the shuffle did; -1 asks for
  // none. In a deepest tree the front leaf is the one that stays at one bit.
  if (wanted >= 0) std::swap(*std::find(order.begin(), order.end(), wanted), order[0]);
  std::vector<int> lengths(symbols);
  for (std::size_t i = 0; i < depths.size(); ++i) lengths[order[i]] = depths[i];
  return lengths;
}

// Numbers codes as the format does, by length and then by symbol. Lengths 2, 1, 3, 3 have first
// codes 0, 2 and 6 for one, two and three bits, so the symbols get 2, 0, 6 and 7. Lengths must be
// at most 15 to fit the arrays.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  std::array<std::uint32_t, 16> counts{}, next{};
  for (const int length : lengths) ++counts[length];
  // Symbols without a code must not shift the first code of length 1.
  counts[0] = 0;
  for (std::uint32_t length = 1, code = 0; length < 16; ++length)
    next[length] = code = (code + counts[length - 1]) << 1;
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol] > 0) codes[symbol] = next[lengths[symbol]]++;
  return codes;
}

// Blocks of codes of every length up to fifteen bits for literals, lengths and distances, each block with codes of
// its own; distances of a single code of one bit or of none as well.
TEST(Inflate, DecodesCodesOfEveryLengthBlockAfterBlock) {
  // Shortest length of symbols 257 to 285, with the counts of extra bits in the table below.
  // Symbol 266, for one, starts at 13 and has one extra bit, so it covers 13 and 14.
  constexpr int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::uint32_t seed = 11;
  for (int stream = 0; stream < 300; ++stream) {
    BitWriter writer;
    Bytes data;
    const int blocks = 1 + static_cast<int>(Random(seed) % 3);
    for (int block = 0; block < blocks; ++block) {
      // Gives 257 to 286 literal/length codes and, below, 1 to 30 distance codes, the full ranges
      // that the format allows.
      const int lengthCount = 257 + static_cast<int>(Random(seed) % 30);
      const int distanceCount = 1 + static_cast<int>(Random(seed) % 30);
      const bool deepest = Random(seed) % 2;
      // Between 2 and lengthCount leaves, so RandomCode has a symbol for each. The smaller choice
      // stops at 41, which leaves most symbols without a code.
      const int leaves = 2 + static_cast<int>(Random(seed) % (Random(seed) % 2 ? 40 : lengthCount - 1));
      const std::vector<int> lengths = RandomCode(seed, lengthCount, leaves, deepest, 256);
      std::vector<int> distances(distanceCount);
      const int distanceLeaves = 1 + static_cast<int>(Random(seed) % distanceCount);
      // A single distance code, of one bit or of none, is not a complete code, so RandomCode
      // cannot make it and it is set by hand.
      if (distanceLeaves == 1)
        distances[Random(seed) % distanceCount] = static_cast<int>(Random(seed) % 2);
      else
        distances = RandomCode(seed, distanceCount, distanceLeaves, deepest, -1);
      std::vector<int> both = lengths;
      both.insert(both.end(), distances.begin(), distances.end());
      DynamicHead(writer, both, lengthCount, distanceCount, block == blocks - 1);
      const std::vector<std::uint32_t> lengthCodes = CanonicalCodes(lengths), distanceCodes = CanonicalCodes(distances);
      std::vector<int> literals, matchLengths;
      for (int symbol = 0; symbol < lengthCount; ++symbol) {
        // Symbol 256 is left out, since drawing it would end the block early.
        if (lengths[symbol] > 0 && symbol != 256) (symbol < 256 ? literals : matchLengths).push_back(symbol);
      }
      for (int count = static_cast<int>(Random(seed) % 2000); count > 0; --count) {
        // A distance may be used only if it has a code and does not reach before the first byte.
        // `data` spans the blocks of the stream, so matches can reach back into earlier blocks.
        std::vector<int> reachable;
        for (int symbol = 0; symbol < distanceCount; ++symbol) {
          if (distances[symbol] > 0 && static_cast<std::size_t>(DistanceBase(symbol)) <= data.size())
            reachable.push_back(symbol);
        }
        if (!matchLengths.empty() && !reachable.empty() && (literals.empty() || Random(seed) % 3 == 0)) {
          const int symbol = matchLengths[Random(seed) % matchLengths.size()];
          const int extraBits = kLengthExtra[symbol - 257];
          const int extra = static_cast<int>(Random(seed) % (1u << extraBits));
          const int distanceSymbol = reachable[Random(seed) % reachable.size()];
          const int distanceBits = DistanceExtraBits(distanceSymbol);
          // Limits the extra bits so that the distance stays within the data. Code 6 starts at 9
          // with two extra bits; after 10 bytes `most` is min(3, 1) = 1, which allows distances 9
          // and 10.
          const std::size_t most =
              std::min<std::size_t>((1u << distanceBits) - 1, data.size() - DistanceBase(distanceSymbol));
          const int distanceExtra = static_cast<int>(Random(seed) % (most + 1));
          // The format's order must be kept: length code, its extra bits, distance code, its extra
          // bits.
          writer.Code(lengthCodes[symbol], lengths[symbol]).Bits(extra, extraBits);
          writer.Code(distanceCodes[distanceSymbol], distances[distanceSymbol]).Bits(distanceExtra, distanceBits);
          const std::size_t distance = DistanceBase(distanceSymbol) + distanceExtra;
          // Copies byte by byte and takes data.size() anew each time, so a match longer than its
          // distance reads bytes that it has just added: distance 1 repeats the last byte.
          for (int i = 0; i < kLengthBase[symbol - 257] + extra; ++i) data.push_back(data[data.size() - distance]);
        } else if (!literals.empty()) {
          const int symbol = literals[Random(seed) % literals.size()];
          writer.Code(lengthCodes[symbol], lengths[symbol]);
          data.push_back(static_cast<std::uint8_t>(symbol));
        }
      }
      writer.Code(lengthCodes[256], lengths[256]);
    }
    const Bytes compressed = writer.Done();
    const std::optional<Outcome> reference = ZlibInflate(compressed, 15, data.size());
    // Checks the encoder above before the decoder: if zlib does not give back `data`, the stream
    // itself was built wrongly.
    ASSERT_TRUE(reference && reference->data == data) << "stream " << stream;
    for (const std::size_t piece : {std::size_t{1} + Random(seed) % 50, std::size_t{4096}}) {
      ASSERT_EQ(OurInflate(compressed, 15, data.size(), piece), reference)
          << "stream " << stream << ", pieces of " << piece;
    }
  }
}

TEST(Inflate, RefusesDistancesBeyondTheWindow) {
  Bytes data(3000);
  std::uint32_t seed = 5;
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = i < 1000 ? static_cast<std::uint8_t>(Random(seed)) : data[i - 1000];
  // Compressing with the full window lets zlib use matches at distance 1000, the period of the
  // data.
  const Bytes compressed = Deflate(data, 6, Z_DEFAULT_STRATEGY, 15);
  // Ten bits make a window of 1024 bytes, which reaches back 1000; nine bits make 512, so the same
  // stream must be refused.
  EXPECT_TRUE(OurInflate(compressed, 10, data.size(), 4096));
  EXPECT_FALSE(OurInflate(compressed, 9, data.size(), 4096));
}

}  // namespace
}  // namespace quorvex
