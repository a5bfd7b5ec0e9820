/*
 * Measures the time spent in nested scopes and sums it by type name, counting for each scope only
 * the time outside its inner scopes. Each thread has its own chain of open scopes, while the
 * totals are shared.
 */
#include "platform/pipeline/stage_clock.h"

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace quorvex::StageClock {
namespace {

std::atomic<bool> g_enabled = false;
std::mutex g_mutex;
// Hold g_mutex for as long as the map is in use.
std::map<std::string, double>& Totals() {
  static std::map<std::string, double> totals;
  return totals;
}
thread_local Scope* t_innermost = nullptr;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string StageName(const char* typeName) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(typeName, nullptr, nullptr, &status),
                                                              std::free);
  std::string name = status == 0 ? demangled.get() : typeName;
  // The search starts at the first '<', so qualifiers inside template arguments are passed over:
  // `a::DP_Scan<b::C>` becomes `Scan<b::C>`.
  if (const auto colons = name.rfind("::", name.find('<')); colons != std::string::npos) name.erase(0, colons + 2);
  if (name.starts_with("DP_")) name.erase(0, 3);
  return name;
}

}  // namespace

void Enable(bool on) { g_enabled = on; }
bool IsEnabled() { return g_enabled.load(std::memory_order_relaxed); }

std::map<std::string, double> Take() {
  const std::lock_guard lock(g_mutex);
  std::map<std::string, double> named;
  // Adds rather than assigns, since different type names can shorten to the same stage name.
  for (const auto& [typeName, seconds] : Totals()) named[StageName(typeName.c_str())] += seconds;
  Totals().clear();
  return named;
}

Scope::Scope(const char* typeName) : m_typeName(typeName), m_outer(t_innermost), m_start(Now()) { t_innermost = this; }

Scope::~Scope() {
  const double spent = Now() - m_start;
  t_innermost = m_outer;
  // The outer scope is charged the full time, not the reduced one: with 10 s outside and 4 s
  // inside, the totals grow by 6 and 4.
  if (m_outer) m_outer->m_inner += spent;
  const std::lock_guard lock(g_mutex);
  Totals()[m_typeName] += spent - m_inner;
}

}  // namespace quorvex::StageClock
