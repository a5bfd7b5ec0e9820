#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quorvex::test {

// A new directory that goes, with its files, when the object does.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    if (!mkdtemp(m_path.data())) throw std::runtime_error("cannot create " + m_path);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() { std::filesystem::remove_all(m_path); }

  std::string Path(const std::string& name) const { return m_path + "/" + name; }
  // Returns the file's path.
  std::string Write(const std::string& name, std::string_view content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }

 private:
  std::string m_path = std::filesystem::temp_directory_path() / "quorvex-XXXXXX";
};

}  // namespace quorvex::test
