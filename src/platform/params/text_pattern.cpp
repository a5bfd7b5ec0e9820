#include "platform/params/text_pattern.h"

#include <regex>

namespace quorvex {
namespace {

// The usual matcher backtracks: it recurses once for each character and may take exponential time, and the text comes
// from the image. Only back-references need it.
std::regex Compile(const std::string& expression) {
#ifdef __GLIBCXX__
  try {
    return std::regex(expression, std::regex::ECMAScript | std::regex_constants::__polynomial);
  } catch (const std::regex_error& error) {
    if (error.code() != std::regex_constants::error_complexity) throw;
  }
#endif
  return std::regex(expression);
}

}  // namespace

struct TextPattern::Compiled {
  std::regex regex;
};

TextPattern::TextPattern(std::string expression) : m_expression(std::move(expression)) {
  if (m_expression.empty()) return;
  try {
    m_compiled = std::make_shared<const Compiled>(Compiled{Compile(m_expression)});
  } catch (const std::regex_error&) {
    // Kept: a pattern that does not compile is stored as written and, like an empty one, lets every text through,
    // both for a format specification and for a filter's barcode condition. Templates that hold one load today, and
    // refusing the pattern would make such files fail to load.
    m_compiled = nullptr;
  }
}

bool TextPattern::Accepts(std::string_view text) const {
  return !m_compiled || std::regex_match(text.begin(), text.end(), m_compiled->regex);
}

}  // namespace quorvex
