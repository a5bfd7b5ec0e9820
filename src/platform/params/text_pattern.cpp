#include "platform/params/text_pattern.h"

#include <regex>

namespace quorvex {

struct TextPattern::Compiled {
  std::regex regex;
};

TextPattern::TextPattern(std::string expression) : m_expression(std::move(expression)) {
  if (m_expression.empty()) return;
  try {
    m_compiled = std::make_shared<const Compiled>(Compiled{std::regex(m_expression)});
  } catch (const std::regex_error&) {
    m_compiled = nullptr;
  }
}

bool TextPattern::Accepts(std::string_view text) const {
  return !m_compiled || std::regex_match(text.begin(), text.end(), m_compiled->regex);
}

}  // namespace quorvex
