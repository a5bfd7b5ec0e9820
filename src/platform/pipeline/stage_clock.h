#pragma once

// Where a read spends its time, stage by stage, for benchmarks: each stage's own time, less that of the stages that it
// pulls from. It costs one load of a flag per stage while it is off, as it is unless a caller turns it on.

#include <map>
#include <string>

namespace quorvex {

namespace StageClock {

void Enable(bool on);
bool IsEnabled();
// The seconds of each stage, by its class name less "DP_", since the last call; the clock is cleared.
std::map<std::string, double> Take();

// Times what it lives through as one stage's own time.
class Scope {
 public:
  explicit Scope(const char* typeName);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

 private:
  const char* m_typeName;
  Scope* m_outer;
  double m_start;
  double m_inner = 0;
};

}  // namespace StageClock

}  // namespace quorvex
