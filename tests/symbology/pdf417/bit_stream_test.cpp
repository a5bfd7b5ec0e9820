#include <gtest/gtest.h>

#include "symbology/pdf417/bit_stream_parser.h"

namespace quorvex::codec::pdf417 {
namespace {

std::optional<DecoderResult> Parse(SymbolKind kind, std::vector<int> codewords,
                                   CompositeRole role = CompositeRole::None) {
  if (kind == SymbolKind::Pdf417) codewords.insert(codewords.begin(), static_cast<int>(codewords.size()) + 1);
  return DecodedBitStreamParser::decode(codewords, kind, role, 0);
}

TEST(PDF417BitStream, FollowsTheFunctionCodewords) {
  using enum SymbolKind;
  struct Case {
    SymbolKind kind;
    std::vector<int> codewords;
    std::string text;  // Empty for a refusal.
  };
  const Case kCases[] = {
      {Pdf417, {1}, "AB"},
      {MicroPdf417, {65, 66}, "AB"},
      {Pdf417, {902, 1, 624, 434, 632, 282, 200}, "000213298174000"},
      {Pdf417, {902, 200}, ""},
      // A numeric latch inside numeric data closes the group gathered so far.
      {Pdf417, {902, 17, 902, 17}, "77"},
      // A byte latch for whole groups passes over other function codewords and drops a group left unfinished.
      {Pdf417, {924, 109, 326, 913, 368, 127, 330, 65}, "ABCDEF"},
      // Composite data is expanded once, however many byte segments follow.
      {Pdf417, {920, 901, 21}, "12"},
      {Pdf417, {920, 901, 21, 901, 901, 901}, "12"},
      {Pdf417, {901, 65, 66, 67, 68, 69, 900, 1}, "ABCDEAB"},
      {Pdf417,
       {810, 913, 200, 32},
       "a\xc8"
       "bc"},
      // Inside text the flag codewords are passed over; a numeric latch ends byte data.
      {Pdf417, {810, 918, 32}, "abc"},
      {Pdf417, {901, 65, 902, 17}, "A7"},
      // An ECI leaves the compaction and the sub-mode as they were.
      {Pdf417, {810, 927, 26, 32}, "abc"},
      {MicroPdf417, {900, 810, 927, 26, 32}, "abc"},
      {Pdf417, {902, 17, 927, 26, 18}, "78"},
      // Nothing is read beyond the data.
      {Pdf417, {1, 913}, "AB"},
      {Pdf417, {1, 901}, "AB"},
      {Pdf417, {1, 926, 5}, "AB"},
      // The punctuation shift's 29 latches Alpha, from Lower too.
      {Pdf417, {810, 899, 0}, "aAA"},
      // A byte shifted in while the next letter is shifted to upper case is dropped.
      {Pdf417, {810, 57, 913, 200, 32}, "abbc"},
      // The first codeword of a MicroPDF417 may stand for FNC1 alone; later it also latches.
      {MicroPdf417, {903, 1}, "\035\001"},
      {MicroPdf417, {900, 1, 903, 1}, "AB\035AB"},
      {MicroPdf417, {916, 17}, "[)>\03605\0357\036\004"},
      {MicroPdf417, {900, 1, 904, 32, 905, 17}, "AB\03512\0357"},
      {Pdf417, {1, 904, 32}, ""},
      {Pdf417, {1, 923, 1}, ""},
      // A byte latch takes the codeword after it as data, even one that would end the segment.
      {Pdf417, {901, 900, 65, 66}, "AB"},
      {MicroPdf417, {901, 902, 65}, "A"},
      // After a shifted byte the data begin a new segment, as the first data of the symbol would.
      {Pdf417, {902, 17, 927, 26, 913, 66, 1}, "7BAB"},
      {MicroPdf417, {900, 1, 927, 26, 913, 66, 1}, "ABB\001"},
      // So do they after a macro control block.
      {Pdf417, {902, 17, 928, 0, 1, 923, 0, 900, 1, 1}, "7AB"},
  };
  for (const auto& [kind, codewords, text] : kCases) {
    EXPECT_EQ(Parse(kind, codewords).value_or(DecoderResult{}).text, text) << testing::PrintToString(codewords);
  }
}

// A composite component that begins with the linkage codeword is read as a message of a single segment, a CC-A too;
// a CC-A without it is a base-928 number, and a CC-B or CC-C without it is none.
TEST(PDF417BitStream, ReadsACompositeComponentByItsFirstCodeword) {
  using enum SymbolKind;
  const std::vector<int> linked = {920, 901, 21, 900, 1};
  EXPECT_EQ(Parse(MicroPdf417, linked).value_or(DecoderResult{}).text, "12AB");
  for (const CompositeRole role : {CompositeRole::TypeA, CompositeRole::TypeBOrC}) {
    const auto component = Parse(MicroPdf417, linked, role);
    ASSERT_TRUE(component);
    EXPECT_EQ(component->text, "12");
    EXPECT_TRUE(component->linkageFlag);
  }
  // 69 bits: the digits 12 in a numeric field, a latch to letters and padding.
  const std::vector<int> number = {75, 784, 293, 567, 872, 856, 784};
  const auto typeA = DecodedBitStreamParser::decode(number, MicroPdf417, CompositeRole::TypeA, 0);
  ASSERT_TRUE(typeA);
  EXPECT_EQ(typeA->text, "12");
  EXPECT_TRUE(typeA->linkageFlag);
  EXPECT_FALSE(DecodedBitStreamParser::decode(number, MicroPdf417, CompositeRole::TypeBOrC, 0));
}

// The level is written as its caller gives it: the PDF417 level, or the number of MicroPDF417 check words.
TEST(PDF417BitStream, WritesTheErrorCorrectionLevel) {
  for (const int level : {0, 5, 8, 10}) {
    const auto result =
        DecodedBitStreamParser::decode(std::vector{2, 1}, SymbolKind::Pdf417, CompositeRole::None, level);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ecLevel, std::to_string(level));
  }
}

TEST(PDF417BitStream, RecordsAllThreeKindsOfEci) {
  const auto result = Parse(SymbolKind::Pdf417, {927, 26, 1, 926, 0, 5, 1, 1, 925, 7, 1});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->eciSegments, (std::vector<EciSegment>{{26, 0, 2}, {905, 2, 4}, {810907, 6, 2}}));
}

TEST(PDF417BitStream, KeepsEveryMacroFieldOutOfTheMessage) {
  // A file name whose codeword is the designator of the count, then the count.
  std::vector codewords = {1, 928, 111, 107, 17, 899, 923, 0, 1, 111, 109, 923, 1, 111, 108};
  for (const bool isLast : {false, true}) {
    if (isLast) codewords.push_back(922);
    const auto result = Parse(SymbolKind::Pdf417, codewords);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "AB");
    EXPECT_EQ(result->pdf417Metadata->segmentIndex, 7);
    EXPECT_EQ(result->pdf417Metadata->segmentCount, 8);
    EXPECT_EQ(result->pdf417Metadata->fileId, "017899");
    EXPECT_EQ(result->pdf417Metadata->lastSegment, isLast);
  }
}

// Each 923 begins a field; the optional data end at any other function codeword, which takes the codeword after it
// along when it ends them, and only a field whose designator is 1 holds a count.
TEST(PDF417BitStream, ReadsTheMacroControlBlock) {
  struct Case {
    std::vector<int> codewords;
    std::string text;  // Empty for a refusal.
    int segmentIndex;
    int segmentCount;
    bool isLast;
  };
  const Case kCases[] = {
      {{1, 928, 111, 100}, "AB", 0, 0, false},
      {{1, 928, 111, 107, 17}, "AB", 7, 0, false},
      {{1, 928, 1, 0}, "", 0, 0, false},
      {{1, 928, 111}, "", 0, 0, false},
      {{1, 928, 111, 107, 17, 922, 1}, "ABAB", 7, 0, true},
      {{1, 928, 111, 100, 17, 923, 1, 111, 105}, "AB", 0, 5, false},
      {{1, 928, 111, 100, 17, 923, 1, 111, 105, 922, 65, 1}, "ABAB", 0, 5, true},
      {{1, 928, 111, 100, 17, 923, 1, 111, 105, 900, 1, 1}, "ABAB", 0, 5, true},
      {{1, 928, 111, 100, 17, 923, 0, 1, 111, 105}, "AB", 0, 0, false},
      // A count that does not convert leaves the count as it was.
      {{1, 928, 111, 100, 17, 923, 1, 111, 105, 923, 1, 1, 0}, "AB", 0, 5, false},
  };
  for (const auto& [codewords, text, segmentIndex, segmentCount, isLast] : kCases) {
    SCOPED_TRACE(testing::PrintToString(codewords));
    const auto result = Parse(SymbolKind::Pdf417, codewords);
    ASSERT_EQ(result.has_value(), !text.empty());
    if (!result) continue;
    EXPECT_EQ(result->text, text);
    EXPECT_EQ(result->pdf417Metadata->segmentIndex, segmentIndex);
    EXPECT_EQ(result->pdf417Metadata->segmentCount, segmentCount);
    EXPECT_EQ(result->pdf417Metadata->lastSegment, isLast);
  }
}

}  // namespace
}  // namespace quorvex::codec::pdf417
