#include "platform/params/name_table.h"

#include <algorithm>

namespace quorvex {
namespace {

char ToLower(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }

}  // namespace

// No name of a table is empty, so an empty or blank text matches none and needs no check of its own. The name is
// lower-cased letter by letter as it is compared instead of in a copy.
bool IsSameName(std::string_view text, std::string_view name) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  while (text.ends_with(' ')) text.remove_suffix(1);
  return std::ranges::equal(text, name, {}, ToLower, ToLower);
}

}  // namespace quorvex
