#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/core/log.h"
#include "quorvex/barcode_format.h"
#include "support/dotted_marks.h"
#include "support/reading.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"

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

  // Each family is asked for once, however many entries name it.
  const std::string twice =
      R"({"Mode": "DPMCRM_GENERAL"}, {"Mode": "DPMCRM_GENERAL", "BarcodeFormat": "BF_DATAMATRIX"})";
  EXPECT_EQ(test::TextsOf(test::Read(picture.gray, DirectPartMarking(twice))), std::vector<std::string>{"PART 4711"});

  for (const std::string modes : {"", R"({"Mode": "DPMCRM_SKIP"})"}) {
    SCOPED_TRACE(modes);
    EXPECT_TRUE(test::Read(picture.gray, DirectPartMarking(modes)).empty());
  }
}

// Dots of under two pixels on a picture under 128 pixels a side are found at twice the size; the symbol is reported
// where it lies in the picture.
// The symbol of 26 x 26 modules makes a picture of 114 pixels a side, just under the limit.
TEST(DirectPartMarks, SmallPicturesAreSearchedAtTwiceTheirSize) {
  for (const int size : {0, 9}) {  // the smallest that holds the text; 26 x 26
    SCOPED_TRACE(size);
    const QVMatrix modules =
        test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "PART 4711", .option2 = size});
    const test::Picture picture =
        test::DrawDots(modules, {.pixelsPerModule = 3, .dotShare = 0.6f, .quietZoneModules = 6});
    ASSERT_LT(picture.gray.GetCols(), 128);
    const test::Readings readings = test::Read(picture.gray, DirectPartMarking(R"({"Mode": "DPMCRM_GENERAL"})"));
    ASSERT_EQ(test::TextsOf(readings), std::vector<std::string>{"PART 4711"});
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(readings[0].points[i].x, picture.corners[i].x, 3) << i;
      EXPECT_NEAR(readings[0].points[i].y, picture.corners[i].y, 3) << i;
    }
  }
}

// A marked area is read once, by the attempt made for it, however many deblur modes the task has; one whose data
// cannot be repaired is not read again by every other mode. The attempt logs its start from level 5 on.
TEST(DirectPartMarks, AnAreaThatDoesNotReadIsTriedOnce) {
  QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "PART 4711"});
  for (int y = 2; y + 2 < modules.GetRows(); ++y)
    for (int x = 2; x + 2 < modules.GetCols(); ++x)
      if ((x + y) % 2 == 0) modules.at(x, y) = modules.at(x, y) == kInk ? kPaper : kInk;
  const test::Picture picture =
      test::DrawDots(modules, {.pixelsPerModule = 8, .dotShare = 0.75f, .quietZoneModules = 6});

  for (const int level : {4, 5}) {
    const test::TemporaryDirectory directory;
    const std::string logs = directory.Path("logs");
    QVLog::InitLog(
        directory.Write("log.ini", "Level = " + std::to_string(level) + "\nMode=3\nDirectory=" + logs + "\n"));
    const test::Readings readings = test::Read(picture.gray, DirectPartMarking(R"({"Mode": "DPMCRM_GENERAL"})"));
    QVLog::OutputCacheLog();
    QVLog::SetLevel(0);
    EXPECT_TRUE(readings.empty());

    std::ifstream file(logs + "/log.txt");
    const std::string log(std::istreambuf_iterator<char>(file), {});
    int attempts = 0;
    for (size_t at = log.find("TryDecodeDPM start"); at != std::string::npos;
         at = log.find("TryDecodeDPM start", at + 1))
      ++attempts;
    EXPECT_EQ(attempts, level == 5 ? 1 : 0) << level;
  }
}

}  // namespace
}  // namespace quorvex
