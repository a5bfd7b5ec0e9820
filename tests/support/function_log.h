#pragma once

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "support/temporary_directory.h"

namespace quorvex::test {

// The lines that `run` logs up to `level` and that start with `name`, each end line without its time.
inline std::vector<std::string> FunctionLogLines(const std::string& name, const std::function<void()>& run,
                                                 int level = 1) {
  const TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = " + std::to_string(level) + "\nMode=2\nDirectory=" + logs + "\n"));
  run();
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  std::ifstream file(logs + "/log.txt");
  std::vector<std::string> logged;
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with(name)) continue;
    const size_t end = line.find(" end");
    logged.push_back(end == std::string::npos ? line : line.substr(0, end + 4));
  }
  return logged;
}

}  // namespace quorvex::test
