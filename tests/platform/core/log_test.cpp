#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  QVLog::AddDirLayer("..");
  const std::filesystem::path image = QVLog::MakeImagePath("../a.png");
  QVLog::PopDirLayer();
  QVLog::SetLevel(0);

  std::ifstream file(logs + "/log.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "kept 1\n");
  EXPECT_EQ(image.lexically_normal().parent_path().parent_path(), logs);
}

}  // namespace
}  // namespace quorvex
