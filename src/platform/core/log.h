#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

// Bits of the log mode.
inline constexpr int kLogImages = 1;
inline constexpr int kLogText = 2;

// The process-wide logger, off until a level and a mode are set. Level 1 logs the main functions, level 5 adds
// debug images and level 9 detail. Everything goes to files in the log directory, never to the console.
// The level and the mode are static members, so there is no `QVLog::m_instance` to reach them through.
class QVLog {
 public:
  static void SetLevel(int level) { m_level = level; }
  static void SetMode(int mode) { m_mode = mode; }
  static void SetDirectory(const std::string& directory);
  // Takes "Level", "Mode" and "Directory" from a file of key=value lines.
  static void InitLog(const std::string& configurationPath);

  static bool AllowLogging(int level, int mode) {
    return m_level.load(std::memory_order_relaxed) >= level && (m_mode.load(std::memory_order_relaxed) & mode) != 0;
  }

  // Writes one line when the level and the mode allow it.
  [[gnu::format(printf, 2, 3)]] static void WriteTextLog(int level, const char* format, ...);
  static void OutputCacheLog();

  // While a layer is open, this thread's debug images go to a directory of that name.
  static void AddDirLayer(std::string_view name);
  static void PopDirLayer();
  // Creates the directory for this thread's debug images, and gives the path of a file in it.
  static std::string MakeImagePath(std::string_view name);

 private:
  static inline std::atomic<int> m_level{0};
  static inline std::atomic<int> m_mode{0};
};

// Logs a function's start now, and its end with the elapsed time when the scope closes. The start and end lines
// (`WriteFuncStartLog`, `WriteFuncEndLog`) are written by this scope object, not called on the logger, so that an early
// return cannot leave a start line without its end.
class FunctionLog {
 public:
  FunctionLog(int level, const char* name) : m_level(level) {
    if (QVLog::AllowLogging(level, kLogText)) WriteFuncStartLog(name);
  }
  // The start line also tells how much there is to do: "name, what count start".
  FunctionLog(int level, const char* name, const char* what, int count);
  FunctionLog(const FunctionLog&) = delete;
  FunctionLog& operator=(const FunctionLog&) = delete;
  ~FunctionLog() {
    if (m_name) WriteFuncEndLog();
  }
  // Leaves the end line out, for a run that was cut short.
  void Dismiss() { m_name = nullptr; }

 private:
  void WriteFuncStartLog(const char* name);
  void WriteFuncEndLog() const;

  int m_level;
  const char* m_name = nullptr;
  std::int64_t m_startMicroseconds = 0;
};

}  // namespace quorvex
