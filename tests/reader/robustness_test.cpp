#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/hostile_pictures.h"
#include "support/reading.h"
#include "support/scenes.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

TEST(Robustness, HostilePicturesGiveNothingAndLeaveTheReaderFit) {
  qcr::CBarcodeReader reader;
  ASSERT_EQ(LoadTemplate(reader, MakeTemplate()), kOk);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const auto& [name, gray] : HostilePictures(200)) {
    EXPECT_EQ(Decode(reader, gray), kOk) << name;
    EXPECT_THAT(TextsOf(FetchReadings(reader)), IsEmpty()) << name;
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed + testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(Decode(reader, QrCode("after").gray), kOk);
  EXPECT_THAT(TextsOf(FetchReadings(reader)), ElementsAre("after"));
}

TEST(Robustness, EightReadersWorkSideBySide) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    const std::string number = std::to_string(i);
    std::vector<Picture> symbols{Code128("bars " + number), QrCode("qr " + number)};
    for (const int symbology : {BARCODE_DATAMATRIX, BARCODE_PDF417, BARCODE_CODE93}) {
      symbols.push_back(DrawSymbol({.symbology = symbology, .data = "other " + number}, kScenePixelsPerModule));
    }
    threads.emplace_back([number, sheet = Sheet(symbols), threadsInTask = i % 2 == 0 ? "1" : "4"] {
      const std::string task = std::string(R"("ExpectedBarcodesCount": 9, "MaxThreadsInOneTask": )") + threadsInTask;
      const std::string other = "other " + number;
      EXPECT_THAT(TextsOf(Read(sheet, {.task = task})),
                  UnorderedElementsAre("bars " + number, "qr " + number, other, other, other));
    });
  }
}

}  // namespace
}  // namespace quorvex::test
