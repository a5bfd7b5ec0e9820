#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/params/name_table.h"
#include "quorvex/barcode_format.h"

namespace quorvex {

// Every single format and every group with its name in templates, in ascending order of id. It is the exported pair
// of name and id tables (`PARAEXPORT_sQVBarcodeFormats`, `PARAEXPORT_iQVBarcodeFormats`, of
// `PARAEXPORT_BARCODE_FORMAT_COUNT` entries) kept as one table of pairs, whose size is the count. It serves as the
// `BarcodeFormatNameTable` of result texts too: `GetBarcodeFormatName` takes a template name less its prefix.
std::span<const NamedValue<uint64_t>> GetBarcodeFormatNameTable();

// The name that results carry; "Unknown" for a mask that is neither one format nor a named group.
const char* GetBarcodeFormatName(uint64_t id);

// The names in templates: "BF_" and the result name, or "BF_NULL", "BF_DEFAULT" and "BF_ALL". This is the 64-bit
// twin of the mode-name lookup and runs the same one over the table above, which is the only table it is ever given,
// so it takes no table of its own; as there, an empty optional stands for the out-of-range status (and the id 0).
std::optional<uint64_t> FindBarcodeFormatByName(std::string_view name);

// A format mask as the list of names that a template holds.
class QV_BarcodeFormatSetting {
 public:
  explicit QV_BarcodeFormatSetting(uint64_t ids = 0) : m_ids(ids) {}

  // An empty list or an unknown name is refused and changes nothing.
  int SetBarcodeFormats(std::span<const std::string> names);
  uint64_t GetBarcodeFormatIds() const { return m_ids; }
  // The shortest list of names: a whole group is written as the group.
  std::vector<std::string> GetFormatStrArray() const;

 private:
  uint64_t m_ids;
};

}  // namespace quorvex
