#include "platform/params/name_table.h"

#include <algorithm>

namespace quorvex {
namespace {

char ToLower(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }

}  // namespace

bool IsSameName(std::string_view text, std::string_view name) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  while (text.ends_with(' ')) text.remove_suffix(1);
  return std::ranges::equal(text, name, {}, ToLower, ToLower);
}

}  // namespace quorvex
