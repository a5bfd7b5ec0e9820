/*
 * Drives the log through a configuration file in a temporary directory and reads back what reached
 * log.txt. Each test initialises the log, writes, flushes with OutputCacheLog and only then opens
 * the file. The level goes back to 0 before the test ends, because the log is used without an
 * object and its settings would carry over into the next test.
 */
#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace quorvex {
namespace {

TEST(Log, WritesWhatItsConfigurationAllowsAndStaysInItsDirectory) {
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 5\nMode=3\nDirectory=" + logs + "\n"));
  QVLog::WriteTextLog(5, "kept %d", 1);
  QVLog::WriteTextLog(9, "too detailed");
  QVLog::OutputCacheLog();
  // Neither the layer named .. nor the .. in the file name may climb out: the image has to lie
  // exactly one directory below logs.
  QVLog::AddDirLayer("..");
  const std::filesystem::path image = QVLog::MakeImagePath("../a.png");
  QVLog::PopDirLayer();
  QVLog::SetLevel(0);

  std::ifstream file(logs + "/log.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "kept 1\n");
  EXPECT_EQ(image.lexically_normal().parent_path().parent_path(), logs);
}

// Text goes out only when the mode has its text bit, whatever the level; a function's end line gives the elapsed
// milliseconds.
TEST(Log, WritesTextOnlyInATextModeAndEndsAFunctionWithItsTime) {
  // The text bit has the value 2, so it is set in modes 2 and 3 but not in 1.
  const struct {
    const char* mode;
    bool written;
  } kCases[] = {{"1", false}, {"2", true}, {"3", true}};
  for (const auto& c : kCases) {
    const test::TemporaryDirectory directory;
    const std::string logs = directory.Path("logs");
    QVLog::InitLog(directory.Write("log.ini", std::string("Level = 5\nMode=") + c.mode + "\nDirectory=" + logs + "\n"));
    { const FunctionLog log(5, "Step"); }
    // The end line is written when the FunctionLog above leaves its block, so the flush has to
    // come after that block.
    QVLog::OutputCacheLog();
    QVLog::SetLevel(0);
    std::ifstream file(logs + "/log.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    if (!c.written) {
      // A file that was never made also reads as no lines, so this holds whether or not log.txt
      // exists.
      EXPECT_TRUE(lines.empty()) << c.mode;
      continue;
    }
    ASSERT_EQ(lines.size(), 2u) << c.mode;
    EXPECT_EQ(lines[0], "Step start");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Step end, [0-9]+\.[0-9]{3} ms)"))) << lines[1];
  }
}

}  // namespace
}  // namespace quorvex
