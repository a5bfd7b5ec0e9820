/*
 * Pins down the small building blocks of the codec with hand-computed values: the packed bit
 * containers, the two bit readers, the result types and the helpers that combine or fill them.
 * Tests build their own input and share no state, so they can run in any order. Within a test the
 * order often matters, because the readers keep a position between calls and a reused row keeps
 * its old bits.
 */
#include <gtest/gtest.h>

#include "codec/bit_matrix.h"
#include "codec/bit_source.h"
#include "codec/decoder_result.h"
#include "codec/eci.h"
#include "codec/pdf417_decode_info.h"
#include "codec/result.h"
#include "platform/imaging/matrix.h"

namespace quorvex::codec {
namespace {

TEST(BitMatrix, TurnsMoveEachModuleAcrossWordBoundaries) {
  // The width decides how a row packs into 32-bit words: 33 spills one bit into a second word, 32
  // fills one exactly, and 70 needs three.
  for (const auto& [width, height] : {std::pair(33, 5), {32, 64}, {1, 1}, {70, 2}}) {
    BitMatrix matrix(width, height), quarter(height, width), half(width, height);
    // Stepping by 7 leaves an uneven pattern. In the 33 by 5 case, i = 35 gives (2, 1), which
    // lands at (3, 2) after the clockwise quarter turn and at (30, 3) after the half turn.
    for (int i = 0; i < width * height; i += 7) {
      const int x = i % width, y = i / width;
      matrix.set(x, y);
      quarter.set(height - 1 - y, x);
      half.set(width - 1 - x, height - 1 - y);
    }
    // Both turns work in place, so the quarter turn gets a copy and the half turn still starts
    // from the untouched matrix.
    BitMatrix turned = matrix;
    turned.rotate90();
    EXPECT_EQ(turned, quarter) << width;
    matrix.rotate180();
    EXPECT_EQ(matrix, half) << width;
  }
}

TEST(BitMatrix, RefusesRegionsThatAreEmptyOrStickOut) {
  BitMatrix matrix(4, 3);
  EXPECT_FALSE(matrix.setRegion(-1, 0, 2, 2));
  EXPECT_FALSE(matrix.setRegion(0, 0, 0, 2));
  // Arguments are left, top, width, height: 3 + 2 = 5 passes the width of 4.
  EXPECT_FALSE(matrix.setRegion(3, 0, 2, 1));
  // A refused region must leave the matrix unchanged, with no partial fill.
  EXPECT_EQ(matrix, BitMatrix(4, 3));
  // Touching the edge is allowed: 2 + 2 = 4 and 1 + 2 = 3 match the size exactly.
  EXPECT_TRUE(matrix.setRegion(2, 1, 2, 2));
  EXPECT_TRUE(matrix.get(3, 2));
}

TEST(BitMatrix, CopiesARowIntoAReusedRowOnlyWhenItIsLongEnough) {
  BitMatrix matrix(33, 2);
  matrix.set(32, 0);
  matrix.set(0, 1);
  BitArray shortRow(20);
  // Twenty bits cannot hold a 33-bit row, so the passed row itself becomes a 33-bit one, as the
  // next check shows.
  EXPECT_EQ(matrix.getRow(0, shortRow).getSize(), 33);
  EXPECT_TRUE(shortRow.get(32));
  BitArray longRow(100);
  // Bit 90 lies in the third word, while a 33-bit row covers just the first two. Callers that
  // reuse a longer row must therefore not read beyond the matrix width.
  longRow.set(90);
  matrix.getRow(1, longRow);
  EXPECT_EQ(longRow.getSize(), 100);
  EXPECT_TRUE(longRow.get(0));
  EXPECT_FALSE(longRow.get(32));
  EXPECT_TRUE(longRow.get(90));  // past the copied words
  EXPECT_FALSE(matrix.isInside(-1, 0));
  EXPECT_FALSE(matrix.isInside(33, 0));
  EXPECT_TRUE(matrix.isInside(32, 1));
}

TEST(BitArray, ReversesAcrossWordsWithNoPaddingBitSet) {
  BitArray bits(33);
  bits.set(0);
  bits.reverse();
  // Bit 0 moves to 33 - 1 - 0 = 32, the lowest bit of the second word. Its other 31 bits are
  // padding and must stay zero, hence the comparison of whole words.
  EXPECT_TRUE(bits.get(32));
  EXPECT_EQ(bits.words()[0], 0u);
  EXPECT_EQ(bits.words()[1], 1u);
}

TEST(BitMatrix, DrawsEachSetModuleAsAScaledSquareOf255) {
  BitMatrix matrix(3, 2);
  matrix.set(2, 1);
  const QVMatrix image = CreateImageFromBitMatrix(matrix, 2);
  ASSERT_EQ(image.GetCols(), 6);
  ASSERT_EQ(image.GetRows(), 4);
  for (int y = 0; y < 4; ++y) {
    // At scale 2, module (2, 1) covers columns 4 to 5 and rows 2 to 3.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(image.at(x, y), x >= 4 && y >= 2 ? 255 : 0) << x << "," << y;
  }
}

TEST(BitSource, ReadsAcrossBytesAndNeverPastTheEnd) {
  const uint8_t bytes[] = {0xAB, 0xCD};
  BitSource bits(bytes);
  EXPECT_EQ(bits.readBits(0), std::nullopt);
  EXPECT_EQ(bits.readBits(12), 0xABC);
  // Only four bits remain. The refused read consumes none of them, so the next one still gets 0xD.
  EXPECT_EQ(bits.readBits(5), std::nullopt);
  EXPECT_EQ(bits.readBits(4), 0xD);
  const uint8_t five[5] = {};
  // Forty bits are available here, so it is the 32-bit limit on a single read that refuses 33.
  EXPECT_EQ(BitSource(five).readBits(33), std::nullopt);
  // A whole 32-bit field is served, from the middle of a byte too.
  const uint8_t wide[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(BitSource(wide).readBits(32), 0x12345678);
  BitSource offset(wide);
  ASSERT_EQ(offset.readBits(4), 0x1);
  EXPECT_EQ(offset.readBits(32), 0x23456789);
  // 4 + 32 = 36 bits are used, which is four bytes and 4 bits into the fifth.
  EXPECT_EQ(offset.bitOffset(), 4);
}

TEST(BitReader, ReadsEitherBitOrderWithZerosPastTheEnd) {
  BitReader bits({true, false, true, true, false, false, true, false, true});
  EXPECT_EQ(bits.readHighFirst(4), 0b1011);
  // The next bits are 0, 0, 1, 0. Read low first, the third one has the value 4.
  EXPECT_EQ(bits.readLowFirst(4), 0b0100);
  EXPECT_FALSE(bits.hasReadPastLastByte());
  EXPECT_FALSE(bits.hasBits(2));
  // One real bit is left, and two zeros fill in behind it.
  EXPECT_EQ(bits.readHighFirst(3), 0b100);
  // Nine bits round up to two bytes, ending at bit 16. The reads so far reach 11, and the seven
  // more below reach 18.
  EXPECT_FALSE(bits.hasReadPastLastByte());
  bits.readHighFirst(7);
  EXPECT_TRUE(bits.hasReadPastLastByte());
  bits.seek(2);
  EXPECT_EQ(bits.readLowFirst(2), 0b11);
}

TEST(ResultPoint, MovesANegativeCoordinateToZeroUnlessAskedToKeepIt) {
  EXPECT_EQ(ResultPoint(-2.5f, 4.0f), ResultPoint(0.0f, 4.0f));
  EXPECT_EQ(ResultPoint(-2.5f, 4.0f, true).x, -2.5f);
  EXPECT_EQ(ResultPoint(3, -1).y, 0.0f);
}

TEST(ResultPoint, OrdersFinderPatternsWhateverTheirOrder) {
  // The corner belongs in the middle. Both legs are 10 long, so distances find the corner but
  // cannot tell the outer two apart; that takes the turning direction.
  const std::array<ResultPoint, 3> ordered = {{{0, 10}, {0, 0}, {10, 0}}};
  // Must start sorted: next_permutation reports false on wrapping back to this order, so the loop
  // sees all six.
  std::array<int, 3> order = {0, 1, 2};
  do {
    std::array<ResultPoint, 3> points = {ordered[order[0]], ordered[order[1]], ordered[order[2]]};
    ResultPoint::orderBestPatterns(points);
    EXPECT_EQ(points, ordered);
  } while (std::ranges::next_permutation(order).found);
}

TEST(Result, HighSymbolScoresGainWeightInTheConfidence) {
  // The first argument is the symbol score. At or below the threshold of 70 it keeps its base
  // weight: 50 * 0.4 + 90 * 0.6 = 74.
  EXPECT_EQ(CombineConfidence(50, 90, 0.4f, 70), 74);
  EXPECT_EQ(CombineConfidence(70, 50, 0.4f, 70), 58);
  // Ten points above the threshold add 0.10 to the weight: 80 * 0.7 + 100 * 0.3 = 86.
  EXPECT_EQ(CombineConfidence(80, 100, 0.6f, 70), 86);
  // The sum is capped at 100 even when a score is larger.
  EXPECT_EQ(CombineConfidence(150, 100, 0.6f, 70), 100);
  // Each share is rounded on its own before they are added: 54.6 and 18 give 55 + 18.
  EXPECT_EQ(CombineConfidence(45, 91, 0.4f, 70), 73);
  // The symbol score takes at most the whole weight, never more.
  EXPECT_EQ(CombineConfidence(60, 100, 0.9f, 50), 60);
  // A base weight above 1 still gives the correction score a share of its own, |1 - 1.2| of it.
  EXPECT_EQ(CombineConfidence(50, 100, 1.2f, 70), 80);
}

TEST(Result, ANewResultKnowsNothingYetAndADecodeInfoOneCarriesNoText) {
  const Result result;
  EXPECT_EQ(result.confidence, 100);
  EXPECT_EQ(result.errorCorrectionLevel, -1);
  EXPECT_EQ(result.readCount, 1);
  EXPECT_EQ(result.qrDetails.rows, -1);
  EXPECT_EQ(static_cast<int>(result.qrDetails.errorCorrectionLevel), 0);
  EXPECT_EQ(result.qrDetails.parity, 0xFF);
  EXPECT_EQ(result.qrDetails.dataMask, 0);
  EXPECT_EQ(result.pdf417Details.hasRightRowIndicator, -1);
  EXPECT_EQ(result.dataMatrixDetails.dataRegionCount, -1);
  EXPECT_EQ(result.aztecDetails.layerCount, -1);
  EXPECT_EQ(result.oneDDetails.checkDigits[1], 10);  // 10 stands for no check digit
  EXPECT_EQ(result.oneDDetails.middleGuard.from, -1.0f);
  EXPECT_FALSE(result.isDecodeInfoOnly());

  auto info = MakeRef<PDF417DecodeInfo>();
  info->errorCorrectionLevel = 5;
  // Building from decode info copies its level but drops the confidence from the default 100 to 0.
  const Result located(info);
  EXPECT_TRUE(located.isDecodeInfoOnly());
  EXPECT_EQ(located.confidence, 0);
  EXPECT_EQ(located.errorCorrectionLevel, 5);
  EXPECT_TRUE(located.text.empty() && located.points.empty());
  const Result sized(DataMatrixDecodeInfo{.columns = 16, .rows = 16});
  EXPECT_TRUE(sized.isDecodeInfoOnly());
  // Data Matrix info supplies no level, so the unknown marker stays.
  EXPECT_EQ(sized.errorCorrectionLevel, -1);
  EXPECT_EQ(sized.confidence, 0);
}

TEST(DecoderResult, TextBytesCarryAMacroFileIdAheadOfTheText) {
  DecoderResult decoded(ToByteArray("raw"), "text");
  EXPECT_EQ(decoded.getTextBytes(), ToByteArray("text"));
  // Metadata alone adds no prefix; the file id decides that.
  decoded.pdf417Metadata.emplace();
  EXPECT_EQ(decoded.getTextBytes(), ToByteArray("text"));  // no file id
  decoded.pdf417Metadata->fileId = "12";
  decoded.pdf417Metadata->segmentIndex = 3;
  decoded.pdf417Metadata->segmentCount = 4;
  EXPECT_EQ(decoded.getTextBytes(), ToByteArray("{12_3_4}text"));
}

TEST(Eci, EachSegmentReachesToTheNextOrToTheEndOfTheText) {
  std::vector<EciSegment> segments = {{.eci = 3, .start = 0}, {.eci = 26, .start = 5}, {.eci = 3, .start = 9}};
  // Lengths are differences of starts: 5 - 0, 9 - 5, and 12 - 9 against the size of the text.
  FillEciSegmentLengths(segments, "abcdefghijkl");
  EXPECT_EQ(segments[0].length, 5);
  EXPECT_EQ(segments[1].length, 4);
  EXPECT_EQ(segments[2].length, 3);
  std::vector<EciSegment> none;
  FillEciSegmentLengths(none, "abc");
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace quorvex::codec
