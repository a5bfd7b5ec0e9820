#include "codec/reed_solomon.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <random>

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

// With an odd number of check words, one error more than the capacity is still always detected.
TEST_F(ReedSolomon, RefusesAndKeepsABlockBeyondRepair) {
  const GenericGF& field = GenericGF::MaxiCode();
  for (int trial = 0; trial < 2000; ++trial) {
    const std::vector<int> damaged = Damaged(field, RandomBlock(field, 40, 3), 2);
    std::vector<int> received = damaged;
    ASSERT_FALSE(ReedSolomonDecoder(field).decode(received, 3));
    ASSERT_EQ(received, damaged);
  }
}

TEST_F(ReedSolomon, WhateverItAcceptsIsACodeword) {
  const GenericGF& field = GenericGF::AztecModeMessage();
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<int> received = Damaged(field, RandomBlock(field, 6, 4), 5);
    if (!ReedSolomonDecoder(field).decode(received, 4)) continue;
    ASSERT_EQ(received, test::WithCheckWords(field, {received.begin(), received.begin() + 6}, 4));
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
