#include "codec/reed_solomon.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <random>
#include <tuple>

#include "support/matrix_codes.h"

namespace quorvex::codec {
namespace {

class ReedSolomon : public testing::Test {
 protected:
  std::vector<int> RandomBlock(const GenericGF& field, int dataCount, int checkCount) {
    std::vector<int> data(dataCount);
    for (int& word : data) word = m_random() % field.size();
    return test::WithCheckWords(field, data, checkCount);
  }

  std::vector<int> Damaged(const GenericGF& field, std::vector<int> block, int errors) {
    std::vector<int> positions(block.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::ranges::shuffle(positions, m_random);
    for (int i = 0; i < errors; ++i) block[positions[i]] ^= 1 + m_random() % (field.size() - 1);
    return block;
  }

  std::mt19937 m_random{7};
};

TEST(GaloisField, FollowsItsPrimitivePolynomial) {
  const GenericGF& qr = GenericGF::QRCode();
  EXPECT_EQ(std::tuple(qr.exp(1), qr.exp(8), qr.exp(255), qr.log(2)), std::tuple(2, 0x1D, 1, 1));
  EXPECT_EQ(std::tuple(qr.multiply(2, 0x80), qr.inverse(2), qr.multiply(0, 7)), std::tuple(0x1D, 0x8E, 0));
  const GenericGF& modeMessage = GenericGF::AztecModeMessage();
  EXPECT_EQ(std::tuple(modeMessage.exp(4), modeMessage.inverse(2)), std::tuple(3, 9));

  const GenericGFPoly poly(qr, {0, 0, 5, 1});
  EXPECT_EQ(poly.degree(), 1);
  // 5x + 1 at 0, at 1 and at 2.
  EXPECT_EQ(std::tuple(poly.evaluateAt(0), poly.evaluateAt(1), poly.evaluateAt(2)), std::tuple(1, 4, 11));
  EXPECT_TRUE(GenericGFPoly(qr, {0, 0, 0}).isZero());
  EXPECT_TRUE(GenericGFPoly::monomial(qr, 2, 0).isZero());
}

// Blocks of printed symbols: their check words are the remainders of generators whose roots start at the first power
// for DataMatrix and at the zeroth for QR Code, so a field with the wrong start takes them for damaged blocks.
TEST(ReedSolomonBlocks, CorrectBlocksOfTheStandardsExamples) {
  struct PrintedBlock {
    const char* symbol;
    const GenericGF* field;
    std::vector<int> block;  // data words, then twoS check words
    int twoS;
  };
  const PrintedBlock kCases[] = {
      // ISO/IEC 18004, the encoding example: "01234567" as version 1-M.
      {"QR Code",
       &GenericGF::QRCode(),
       {16,  32, 12,  86,  97,  128, 236, 17,  236, 17, 236, 17, 236, 17, 236, 17,  //
        165, 36, 212, 193, 237, 54,  199, 135, 44,  85},
       10},
      // ISO/IEC 16022, the encoding example: "123456" in a 10 x 10 symbol.
      {"DataMatrix", &GenericGF::DataMatrix(), {142, 164, 186, 114, 25, 5, 88, 102}, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.symbol);
    std::vector<int> received = c.block;
    int corrected = -1;
    ASSERT_TRUE(ReedSolomonDecoder(*c.field).decode(received, c.twoS, &corrected));
    EXPECT_EQ(corrected, -1);
    received[0] ^= 0x55;
    received[c.block.size() - 1] ^= 0x0F;
    ASSERT_TRUE(ReedSolomonDecoder(*c.field).decode(received, c.twoS, &corrected));
    EXPECT_EQ(received, c.block);
    EXPECT_EQ(corrected, 2);
  }
}

// A block that no field word could make, or a check count that the block cannot hold, is refused as it stands.
TEST(ReedSolomonBlocks, RefusesWordsOutsideTheFieldAndCheckCountsOutsideTheBlock) {
  const struct {
    const char* what;
    std::vector<int> block;
    int twoS;
  } kCases[] = {{"a word of nine bits", {16, 32, 300, 86, 97}, 2},
                {"a negative word", {16, 32, -1, 86, 97}, 2},
                {"more check words than words", {16, 32, 12}, 5},
                {"a negative check count", {16, 32, 12}, -1}};
  for (const auto& c : kCases) {
    std::vector<int> received = c.block;
    EXPECT_FALSE(ReedSolomonDecoder(GenericGF::QRCode()).decode(received, c.twoS)) << c.what;
    EXPECT_EQ(received, c.block) << c.what;
  }
}

TEST_F(ReedSolomon, CorrectsUpToCapacityInEveryField) {
  for (const GenericGF* field : {&GenericGF::AztecData12(), &GenericGF::AztecData10(), &GenericGF::AztecModeMessage(),
                                 &GenericGF::MaxiCode(), &GenericGF::QRCode(), &GenericGF::DataMatrix()}) {
    for (const int checkCount : {2, 5, 10}) {
      for (int errors = 0; errors <= checkCount / 2; ++errors) {
        const std::vector<int> block = RandomBlock(*field, std::min(field->size() - 1, 200) - checkCount, checkCount);
        std::vector<int> received = Damaged(*field, block, errors);
        int corrected = -1;
        ASSERT_TRUE(ReedSolomonDecoder(*field).decode(received, checkCount, &corrected)) << field->size();
        EXPECT_EQ(received, block);
        // A block without errors leaves the count as the caller set it.
        EXPECT_EQ(corrected, errors == 0 ? -1 : errors);
      }
    }
  }
}

// With an odd number of check words the key equation can place one error more than half their number, but such a
// block may lie as near another codeword as its own: it is refused in every field and kept as it was received.
TEST_F(ReedSolomon, RefusesOneErrorMoreThanHalfAnOddCheckCount) {
  const struct {
    const GenericGF* field;
    int dataCount, checkCount;
  } kCases[] = {{&GenericGF::AztecModeMessage(), 2, 5},
                {&GenericGF::MaxiCode(), 40, 3},
                {&GenericGF::QRCode(), 19, 7},
                {&GenericGF::DataMatrix(), 3, 5},
                {&GenericGF::QRCode(), 5, 5}};
  for (const auto& c : kCases) {
    for (int trial = 0; trial < 3000; ++trial) {
      const std::vector<int> damaged =
          Damaged(*c.field, RandomBlock(*c.field, c.dataCount, c.checkCount), (c.checkCount + 1) / 2);
      std::vector<int> received = damaged;
      ASSERT_FALSE(ReedSolomonDecoder(*c.field).decode(received, c.checkCount)) << c.checkCount << " check words";
      ASSERT_EQ(received, damaged);
    }
  }
}

// A codeword without its first word reads as an error just before the block. With one more error inside, neither is
// corrected: the block is refused and stays as it was received.
TEST_F(ReedSolomon, RefusesAnErrorBeforeTheBlockAndKeepsTheErrorsInside) {
  const GenericGF& field = GenericGF::QRCode();
  for (const int inside : {0, 3, 12, 24}) {
    std::vector<int> block = RandomBlock(field, 19, 7);
    if (block[0] == 0) block = RandomBlock(field, 19, 7);
    ASSERT_NE(block[0], 0);
    std::vector<int> received(block.begin() + 1, block.end());
    received[inside] ^= 0x31;
    const std::vector<int> damaged = received;
    EXPECT_FALSE(ReedSolomonDecoder(field).decode(received, 7)) << inside;
    EXPECT_EQ(received, damaged) << inside;
  }
}

// Beyond the capacity the locator and evaluator may describe no error pattern at all; such a block is refused.
TEST_F(ReedSolomon, WhateverItAcceptsIsACodeword) {
  const struct {
    const GenericGF* field;
    int dataCount, checkCount, errors;
  } kCases[] = {{&GenericGF::AztecModeMessage(), 6, 4, 5},
                {&GenericGF::AztecModeMessage(), 2, 5, 5},
                {&GenericGF::MaxiCode(), 17, 3, 3}};
  for (const auto& c : kCases) {
    for (int trial = 0; trial < 20000; ++trial) {
      std::vector<int> received = Damaged(*c.field, RandomBlock(*c.field, c.dataCount, c.checkCount), c.errors);
      if (!ReedSolomonDecoder(*c.field).decode(received, c.checkCount)) continue;
      ASSERT_EQ(received,
                test::WithCheckWords(*c.field, {received.begin(), received.begin() + c.dataCount}, c.checkCount));
    }
  }
}

// Only the data bytes of a block are written back: the check bytes stay as they were received, and the count holds
// the errors among them too.
TEST_F(ReedSolomon, CorrectsTheDataBytesOfABlockAndCountsEveryError) {
  const GenericGF& field = GenericGF::DataMatrix();
  const std::vector<int> sound = RandomBlock(field, 5, 7);
  const std::vector<uint8_t> soundBytes(sound.begin(), sound.end());
  struct Case {
    std::vector<int> damaged;  // positions
    std::optional<int> errors;
  };
  const Case kCases[] = {{{}, 0}, {{1, 6}, 2}, {{0, 5, 11}, 3}, {{0, 1, 2, 5}, std::nullopt}};
  for (const Case& test : kCases) {
    std::vector<uint8_t> block = soundBytes;
    for (const int position : test.damaged) block[position] ^= 0x5A;
    const std::vector<uint8_t> received = block;
    EXPECT_EQ(CorrectCodewordErrors(field, block, 5), test.errors);
    for (size_t i = 0; i < block.size(); ++i) {
      const bool repaired = test.errors && i < 5;
      EXPECT_EQ(block[i], repaired ? soundBytes[i] : received[i]) << i;
    }
  }
}

}  // namespace
}  // namespace quorvex::codec
