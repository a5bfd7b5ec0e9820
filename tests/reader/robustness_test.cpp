/*
 * Puts barcode readers under strain in three ways: with pictures that hold nothing to read, with
 * many readers on threads of their own, and with a file whose bytes are damaged. No reader is
 * shared between threads. Two of the tests capture the process's standard streams, so anything the
 * reading code prints there shows up as a failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/imaging/image_file.h"
#include "support/hostile_pictures.h"
#include "support/reading.h"
#include "support/scenes.h"
#include "support/temporary_directory.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

TEST(Robustness, HostilePicturesGiveNothingAndLeaveTheReaderFit) {
  // One reader takes all the pictures, so state that one of them leaves behind would show in a
  // later one or in the closing decode of "after".
  qcr::CBarcodeReader reader;
  ASSERT_EQ(LoadTemplate(reader, MakeTemplate()), kOk);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const auto& [name, gray] : HostilePictures(200)) {
    // Finding nothing is not an error: the code stays kOk and only the list of readings is empty.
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
    // Number and sheet are captured by value because the loop's own variables end with each round,
    // while the thread may still run. The vector joins its threads when the test ends.
    threads.emplace_back([number, sheet = Sheet(symbols), threadsInTask = i % 2 == 0 ? "1" : "4"] {
      const std::string task = std::string(R"("ExpectedBarcodesCount": 9, "MaxThreadsInOneTask": )") + threadsInTask;
      const std::string other = "other " + number;
      EXPECT_THAT(TextsOf(Read(sheet, {.task = task})),
                  UnorderedElementsAre("bars " + number, "qr " + number, other, other, other));
    });
  }
}

// The codecs complain about damaged files on their own hooks, not by taking the host's stderr, which other threads of
// the host use meanwhile. The thread sanitizer sees any such sharing.
TEST(Robustness, ReadersOfDamagedFilesLeaveTheHostsStreamsAlone) {
  const TemporaryDirectory directory;
  ASSERT_TRUE(QVMatrixWrite(QrCode("damaged").gray, directory.Path("whole.png")));
  std::ifstream whole(directory.Path("whole.png"), std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  // Overwrites 16 bytes in the middle and keeps the file's length.
  png.replace(png.size() / 2, 16, 16, '\xFF');
  const std::string damaged = directory.Write("damaged.png", png);

  testing::internal::CaptureStderr();
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&damaged] {
      qcr::CBarcodeReader reader;
      ASSERT_EQ(LoadTemplate(reader, MakeTemplate()), kOk);
      for (int round = 0; round < 5; ++round) reader.DecodeFile(damaged.c_str());
    });
  }
  for (int line = 0; line < 100; ++line) std::fprintf(stderr, "host %d\n", line);
  // Destroying a jthread joins it. This has to come before the capture ends, or late output would
  // escape the count.
  readers.clear();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 100);
  // "host 99\n" is 8 characters long, so this position means that nothing follows the host's last
  // line.
  EXPECT_EQ(printed.find("host 99\n"), printed.size() - 8);
}

}  // namespace
}  // namespace quorvex::test
