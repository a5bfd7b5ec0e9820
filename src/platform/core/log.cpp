/*
 * Writes log lines to a text file and builds paths for debug images, with the directory and the
 * stream shared by all threads behind one mutex. The file is opened by the first line that is
 * allowed through, and changing the directory closes it so that the next line opens a new one.
 * Directory layers belong to each thread, and FunctionLog brackets a scope with timed start and
 * end lines.
 */
#include "platform/core/log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace quorvex {
namespace {

struct LogFiles {
  std::mutex mutex;
  std::filesystem::path directory = "QuorvexLog";
  std::ofstream text;
};

// Built on first use, so logging also works while other static objects are being initialised.
LogFiles& Files() {
  static LogFiles files;
  return files;
}

thread_local std::vector<std::string> directoryLayers;

// Names come from the caller's file names, and must not lead out of the log directory.
std::string AsOnePathElement(std::string_view name) {
  std::string element(name);
  std::ranges::replace(element, '/', '_');
  // An empty name or one made only of dots, such as "..", becomes "_"; "a/b.png" has already
  // become "a_b.png".
  return element.find_first_not_of('.') == std::string::npos ? "_" : element;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

std::int64_t NowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void QVLog::SetDirectory(const std::string& directory) {
  const std::lock_guard lock(Files().mutex);
  // Closing a stream that is not open sets its fail bit, which the next successful open clears.
  // The mutex is not recursive, so callers must not hold it.
  Files().text.close();
  Files().directory = directory;
}

void QVLog::InitLog(const std::string& configurationPath) {
  std::ifstream configuration(configurationPath);
  for (std::string line; std::getline(configuration, line);) {
    // Only the first '=' splits the line, so a value may contain more. A file that cannot be read
    // leaves the settings unchanged.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trimmed(line.substr(0, equals));
    const std::string value = Trimmed(line.substr(equals + 1));
    if (key == "Level") SetLevel(std::atoi(value.c_str()));
    if (key == "Mode") SetMode(std::atoi(value.c_str()));
    if (key == "Directory") SetDirectory(value);
  }
}

void QVLog::WriteTextLog(int level, const char* format, ...) {
  if (!AllowLogging(level, kLogText)) return;
  char line[2048];
  va_list arguments;
  va_start(arguments, format);
  // Formatted before the lock is taken, to keep the locked part short. Text beyond 2047 characters
  // is cut off.
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);

  LogFiles& files = Files();
  const std::lock_guard lock(files.mutex);
  // After a failed open this stays true, so the line is lost but the next one tries again.
  if (!files.text.is_open()) {
    std::error_code ignored;
    std::filesystem::create_directories(files.directory, ignored);
    files.text.open(files.directory / "log.txt", std::ios::app);
  }
  files.text << line << '\n';
}

void QVLog::OutputCacheLog() {
  const std::lock_guard lock(Files().mutex);
  if (Files().text.is_open()) Files().text.flush();
}

void QVLog::AddDirLayer(std::string_view name) { directoryLayers.push_back(AsOnePathElement(name)); }

void QVLog::PopDirLayer() {
  if (!directoryLayers.empty()) directoryLayers.pop_back();
}

std::string QVLog::MakeImagePath(std::string_view name) {
  const std::lock_guard lock(Files().mutex);
  std::filesystem::path path = Files().directory;
  for (const std::string& layer : directoryLayers) path /= layer;
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  return path / AsOnePathElement(name);
}

FunctionLog::FunctionLog(int level, const char* name, const char* what, int count) : m_level(level) {
  if (!QVLog::AllowLogging(level, kLogText)) return;
  // Only the pointer is kept, so the name must outlive this object. While it is null the
  // destructor writes no end line.
  m_name = name;
  QVLog::WriteTextLog(m_level, "%s, %s %d start", name, what, count);
  // Read after the start line is written, so that writing it does not count towards the time.
  m_startMicroseconds = NowMicroseconds();
}

void FunctionLog::WriteFuncStartLog(const char* name) {
  m_name = name;
  QVLog::WriteTextLog(m_level, "%s start", name);
  m_startMicroseconds = NowMicroseconds();
}

// The time is in milliseconds, as the line says, but with three decimals rather than whole ones: most functions end
// within a millisecond, and a whole count would write 0 for nearly all of them.
void FunctionLog::WriteFuncEndLog() const {
  QVLog::WriteTextLog(m_level, "%s end, %.3f ms", m_name,
                      static_cast<double>(NowMicroseconds() - m_startMicroseconds) / 1000);
}

}  // namespace quorvex
