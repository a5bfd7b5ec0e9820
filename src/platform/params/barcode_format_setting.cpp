/*
 * Translates between barcode format ids, which are bit sets in 64 bits, and their names. One
 * sorted table serves both directions: names are looked up in it and their ids merged into a
 * single mask, and a mask is taken apart again by walking the table from its greatest id down. The
 * text for a single result comes from the same table, apart from a few fixed phrases. The setting
 * itself keeps just the mask, so the order and repetition of the names it was given are lost.
 */
#include "platform/params/barcode_format_setting.h"

#include <algorithm>

#include "quorvex/status.h"

namespace quorvex {
namespace {

// Entries stand in ascending order of id, with BF_NULL first. GetFormatStrArray relies on both: it
// walks backwards and stops at BF_NULL, so a new format belongs where its value falls, not at the
// end.
constexpr NamedValue<uint64_t> kFormats[] = {QV_NAMED(BF_NULL),
                                             QV_NAMED(BF_CODE_39),
                                             QV_NAMED(BF_CODE_128),
                                             QV_NAMED(BF_CODE_93),
                                             QV_NAMED(BF_CODABAR),
                                             QV_NAMED(BF_ITF),
                                             QV_NAMED(BF_EAN_13),
                                             QV_NAMED(BF_EAN_8),
                                             QV_NAMED(BF_UPC_A),
                                             QV_NAMED(BF_UPC_E),
                                             QV_NAMED(BF_INDUSTRIAL_25),
                                             QV_NAMED(BF_CODE_39_EXTENDED),
                                             QV_NAMED(BF_GS1_DATABAR_OMNIDIRECTIONAL),
                                             QV_NAMED(BF_GS1_DATABAR_TRUNCATED),
                                             QV_NAMED(BF_GS1_DATABAR_STACKED),
                                             QV_NAMED(BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL),
                                             QV_NAMED(BF_GS1_DATABAR_EXPANDED),
                                             QV_NAMED(BF_GS1_DATABAR_EXPANDED_STACKED),
                                             QV_NAMED(BF_GS1_DATABAR_LIMITED),
                                             QV_NAMED(BF_GS1_DATABAR),
                                             QV_NAMED(BF_PATCHCODE),
                                             QV_NAMED(BF_MICRO_PDF417),
                                             QV_NAMED(BF_MSI_CODE),
                                             QV_NAMED(BF_CODE_11),
                                             QV_NAMED(BF_ONED),
                                             QV_NAMED(BF_TWO_DIGIT_ADD_ON),
                                             QV_NAMED(BF_FIVE_DIGIT_ADD_ON),
                                             QV_NAMED(BF_CODE_32),
                                             QV_NAMED(BF_PDF417),
                                             QV_NAMED(BF_QR_CODE),
                                             QV_NAMED(BF_DATAMATRIX),
                                             QV_NAMED(BF_AZTEC),
                                             QV_NAMED(BF_MAXICODE),
                                             QV_NAMED(BF_MICRO_QR),
                                             QV_NAMED(BF_GS1_COMPOSITE),
                                             QV_NAMED(BF_DEFAULT),
                                             QV_NAMED(BF_NONSTANDARD_BARCODE),
                                             QV_NAMED(BF_DOTCODE),
                                             QV_NAMED(BF_PHARMACODE_ONE_TRACK),
                                             QV_NAMED(BF_PHARMACODE_TWO_TRACK),
                                             QV_NAMED(BF_PHARMACODE),
                                             QV_NAMED(BF_MATRIX_25),
                                             QV_NAMED(BF_TELEPEN),
                                             QV_NAMED(BF_TELEPEN_NUMERIC),
                                             QV_NAMED(BF_USPSINTELLIGENTMAIL),
                                             QV_NAMED(BF_POSTNET),
                                             QV_NAMED(BF_PLANET),
                                             QV_NAMED(BF_AUSTRALIANPOST),
                                             QV_NAMED(BF_RM4SCC),
                                             QV_NAMED(BF_KIX),
                                             QV_NAMED(BF_POSTALCODE),
                                             QV_NAMED(BF_ALL)};
// Equal neighbours pass this check. Of two names for one id, GetBarcodeFormatName would find the
// earlier and GetFormatStrArray the later.
static_assert(std::ranges::is_sorted(kFormats, {}, &NamedValue<uint64_t>::value));

// Three characters, so "BF_QR_CODE" is shown as "QR_CODE". Each name in the table needs the
// prefix, since it is skipped without a test.
constexpr size_t kPrefixLength = std::string_view("BF_").size();

}  // namespace

// The span views a constant array of static storage, so it stays valid for the whole run.
std::span<const NamedValue<uint64_t>> GetBarcodeFormatNameTable() { return kFormats; }

// The template names serve as result texts less their prefix; only the empty, default and all-formats ids read
// otherwise in results, so those three are answered before the table.
const char* GetBarcodeFormatName(uint64_t id) {
  if (id == BF_NULL) return "No Barcode Format";
  if (id == BF_DEFAULT) return "Default Barcode Format";
  if (id == BF_ALL) return "All Supported Code";
  // The id must match an entry exactly: a union of formats that has no entry of its own gives
  // "Unknown".
  const auto* format = std::ranges::find(kFormats, id, &NamedValue<uint64_t>::value);
  return format == std::end(kFormats) ? "Unknown" : format->name + kPrefixLength;
}

std::optional<uint64_t> FindBarcodeFormatByName(std::string_view name) {
  return GetModeValueByName(GetBarcodeFormatNameTable(), name);
}

// A repeated name changes nothing, since ids are merged by OR, and a group's name brings in its
// whole mask at once.
int QV_BarcodeFormatSetting::SetBarcodeFormats(std::span<const std::string> names) {
  if (names.empty()) return kValueOutOfRange;
  uint64_t ids = 0;
  for (const std::string& name : names) {
    const std::optional<uint64_t> id = FindBarcodeFormatByName(name);
    if (!id) return kValueOutOfRange;
    ids |= *id;
  }
  // Stored only after every name has been found, so a failed call leaves the earlier setting as it
  // was.
  m_ids = ids;
  return kOk;
}

std::vector<std::string> QV_BarcodeFormatSetting::GetFormatStrArray() const {
  if (m_ids == BF_NULL) return {kFormats[0].name};
  // A group's id is greater than those of its members, so from the top down it comes first.
  std::vector<std::string> names;
  uint64_t left = m_ids;
  // With entries 1, 2, 3 (the group of 1 and 2) and 4, a mask of 7 first yields 4 and leaves 3,
  // then yields the group and leaves 0, so 2 and 1 are not listed.
  for (auto format = std::rbegin(kFormats); format->value != BF_NULL; ++format) {
    // An entry counts only when all its bits are still left; a group of which just a part is set
    // is passed over, and its members are tried further down.
    if ((left & format->value) != format->value) continue;
    // Inserting at the front undoes the downward walk, so the names come out in ascending order of
    // id.
    names.insert(names.begin(), format->name);
    left &= ~format->value;
  }
  // Bits that no entry covers are still in the remainder here and are dropped without a report.
  return names;
}

}  // namespace quorvex
