#include <gtest/gtest.h>

#include <set>

#include "quorvex/barcode_format.h"
#include "symbology/oned/fragment_decoder.h"

namespace quorvex::qcr {
namespace {

// Each format, and each pair that one decoder reads together, finds the decoder that reads it; a group or a format
// without characters of its own finds none.
TEST(FragmentDecoderLookup, FindsOneSharedDecoderPerSymbologyAndNoneForGroups) {
  constexpr struct {
    uint64_t format;
    uint64_t sameAs;  // 0 for no decoder
  } kCases[] = {
      {BF_CODE_39_EXTENDED, BF_CODE_39},
      {BF_CODE_39 | BF_CODE_39_EXTENDED, BF_CODE_39},
      {BF_CODE_32, BF_CODE_39},
      {BF_CODE_32 | BF_CODE_39 | BF_CODE_39_EXTENDED, BF_CODE_39},
      {BF_INDUSTRIAL_25, BF_ITF},
      {BF_MATRIX_25, BF_ITF},
      {BF_EAN_8, BF_EAN_13},
      {BF_UPC_E, BF_EAN_13},
      {BF_EAN_13 | BF_EAN_8 | BF_UPC_A, BF_EAN_13},
      {BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, BF_GS1_DATABAR_OMNIDIRECTIONAL},
      {BF_GS1_DATABAR_EXPANDED_STACKED, BF_GS1_DATABAR_EXPANDED},
      {BF_TELEPEN_NUMERIC, BF_TELEPEN},
      {BF_TELEPEN | BF_TELEPEN_NUMERIC, BF_TELEPEN},
      {BF_TWO_DIGIT_ADD_ON, 0},
      {BF_FIVE_DIGIT_ADD_ON, 0},
      {BF_GS1_DATABAR_TRUNCATED, 0},
      {BF_GS1_DATABAR_STACKED, 0},
      {BF_PATCHCODE, 0},
      {BF_ONED, 0},
      {BF_QR_CODE, 0},
      {0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    if (c.sameAs == 0) {
      EXPECT_EQ(GetFragmentDecoderForFormat(c.format), nullptr);
    } else {
      ASSERT_NE(GetFragmentDecoderForFormat(c.sameAs), nullptr);
      EXPECT_EQ(GetFragmentDecoderForFormat(c.format), GetFragmentDecoderForFormat(c.sameAs));
    }
  }
  // The two add-ons are read by one decoder of their own, and no two symbologies share one.
  const uint64_t kOwn[] = {BF_CODE_39,
                           BF_CODE_128,
                           BF_CODE_93,
                           BF_CODABAR,
                           BF_ITF,
                           BF_EAN_13,
                           BF_CODE_11,
                           BF_MSI_CODE,
                           BF_TELEPEN,
                           BF_GS1_DATABAR_OMNIDIRECTIONAL,
                           BF_GS1_DATABAR_EXPANDED,
                           BF_GS1_DATABAR_LIMITED,
                           BF_TWO_DIGIT_ADD_ON | BF_FIVE_DIGIT_ADD_ON};
  std::set<const QCRIFragmentDecoder*> decoders;
  for (const uint64_t format : kOwn) decoders.insert(GetFragmentDecoderForFormat(format));
  EXPECT_EQ(decoders.size(), std::size(kOwn));
  EXPECT_FALSE(decoders.contains(nullptr));
}

}  // namespace
}  // namespace quorvex::qcr
