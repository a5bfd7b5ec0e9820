#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "support/dotted_marks.h"
#include "support/reading.h"

namespace quorvex {
namespace {

test::Picture DottedDataMatrix() {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "PART 4711"});
  return test::DrawDots(modules, {.pixelsPerModule = 8, .dotShare = 0.75f, .quietZoneModules = 6});
}

test::TemplateParts DirectPartMarking(const std::string& modes) {
  test::TemplateParts parts;
  parts.task = R"("BarcodeFormatIds": ["BF_DATAMATRIX"])";
  if (!modes.empty()) parts.task += R"(, "DPMCodeReadingModes": [)" + modes + "]";
  return parts;
}

// Dots only reach the reader of marked parts when the task asks for general direct-part-mark reading.
TEST(DirectPartMarks, DottedDataMatrixReadsOnlyWithGeneralReading) {
  const test::Picture picture = DottedDataMatrix();
  const test::Readings general = test::Read(picture.gray, DirectPartMarking(R"({"Mode": "DPMCRM_GENERAL"})"));
  ASSERT_EQ(test::TextsOf(general), std::vector<std::string>{"PART 4711"});
  EXPECT_EQ(general[0].format, BF_DATAMATRIX);
  EXPECT_EQ(general[0].confidence, 100);

  for (const std::string modes : {"", R"({"Mode": "DPMCRM_SKIP"})"}) {
    SCOPED_TRACE(modes);
    EXPECT_TRUE(test::Read(picture.gray, DirectPartMarking(modes)).empty());
  }
}

}  // namespace
}  // namespace quorvex
