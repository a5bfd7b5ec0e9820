/*
 * Checks how PartitionModesOf turns the modes listed in a format specification into two separate
 * flags, first through a table of lists, then with hints that carry no specification and with null
 * hints.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codemodel/decode_hints.h"
#include "settings/format_specification.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

// Listing neither way, or having no specification, leaves the sampler both.
TEST(Reader, TakesThePartitionModesThatTheFormatSpecificationLists) {
  struct Case {
    std::vector<PartitionMode> listed;
    bool wholeBarcode, alignmentPartition;
  };
  const Case cases[] = {
      {{PM_WHOLE_BARCODE, PM_ALIGNMENT_PARTITION}, true, true},
      {{PM_ALIGNMENT_PARTITION}, false, true},
      {{PM_WHOLE_BARCODE}, true, false},
      {{PM_ALIGNMENT_PARTITION, PM_ALIGNMENT_PARTITION}, false, true},
      {{PartitionMode(0)}, true, true},
      {{}, true, true},
  };
  // Order and repeats in a list do not matter: alignment listed twice gives the same flags as
  // once. A list that holds only PartitionMode(0) is not empty, yet it must give the same result
  // as an empty one.
  for (const Case& c : cases) {
    QCR_BarcodeFormatSpecification specification;
    specification.partitionModes = c.listed;
    // The hints keep only a pointer, so the specification has to outlive the call below.
    const DecodeHints hints = {.formatSpecification = &specification};
    const PartitionModes modes = PartitionModesOf(&hints);
    EXPECT_EQ(modes.wholeBarcode, c.wholeBarcode) << c.listed.size() << " listed";
    EXPECT_EQ(modes.alignmentPartition, c.alignmentPartition) << c.listed.size() << " listed";
  }
  const DecodeHints unspecified;
  EXPECT_TRUE(PartitionModesOf(&unspecified).wholeBarcode && PartitionModesOf(&unspecified).alignmentPartition);
  EXPECT_TRUE(PartitionModesOf(nullptr).wholeBarcode && PartitionModesOf(nullptr).alignmentPartition);
}

}  // namespace
}  // namespace quorvex::qcr
