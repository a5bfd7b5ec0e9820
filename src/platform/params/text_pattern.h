#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvex {

// A regular expression (ECMAScript grammar) that a whole text must match. It is compiled at construction, so any
// number of threads may use it. An empty or invalid expression accepts every text: a malformed pattern in a template
// filters nothing, rather than failing every read.
class TextPattern {
 public:
  TextPattern() = default;
  explicit TextPattern(std::string expression);

  const std::string& GetExpression() const { return m_expression; }
  bool Accepts(std::string_view text) const;

 private:
  struct Compiled;
  std::string m_expression;
  std::shared_ptr<const Compiled> m_compiled;
};

}  // namespace quorvex
