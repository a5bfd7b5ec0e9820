#include "decode/unit_builder.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <tuple>

#include "decode/format_judgement.h"
#include "platform/core/format_groups.h"
#include "symbology/oned/oned_formats.h"

namespace quorvex::qcr {
namespace {

using UnitBuilderEntry = OnedPossibleFormatEntry;
using Specifications = std::span<const QCR_BarcodeFormatSpecification* const>;

// The composite id is left out: its parts are asked for in its place, and a linear unit needs a format entry of its
// own, which the scan of possible formats never makes for it.
constexpr uint64_t kUnitBuilderPlainLinearFormats = BF_ONED | BF_GS1_DATABAR_LIMITED | BF_NONSTANDARD_BARCODE |
                                                    BF_PHARMACODE_ONE_TRACK | BF_CODE_32 | BF_MATRIX_25 | kTelepenPair |
                                                    kAddOnFormats;

// Among units of equal priority and bin, the more common formats run first. One that is not listed ranks first.
constexpr uint64_t UnitFormatPriorityTable[] = {BF_CODE_39,
                                                BF_CODE_128,
                                                BF_ITF,
                                                BF_UPC_A,
                                                BF_EAN_13,
                                                BF_EAN_8,
                                                BF_UPC_E,
                                                BF_CODE_93,
                                                BF_CODABAR,
                                                BF_INDUSTRIAL_25,
                                                BF_GS1_DATABAR_OMNIDIRECTIONAL,
                                                BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL,
                                                BF_GS1_DATABAR_EXPANDED,
                                                BF_GS1_DATABAR_EXPANDED_STACKED,
                                                BF_GS1_DATABAR_LIMITED,
                                                BF_PDF417,
                                                BF_MICRO_PDF417,
                                                BF_QR_CODE,
                                                BF_MICRO_QR,
                                                BF_DATAMATRIX,
                                                BF_AZTEC,
                                                BF_MAXICODE};

// A format that needs no unit of its own when one of `readBy` is wanted too, and is otherwise read as `readAs`.
struct FormatVariant {
  uint64_t format;
  uint64_t readBy;
  uint64_t readAs;
};
constexpr FormatVariant kVariants[] = {
    {BF_UPC_A, BF_EAN_13, BF_UPC_A},
    {BF_CODE_39_EXTENDED, BF_CODE_39, BF_CODE_39_EXTENDED},
    {BF_CODE_32, kCode39Pair, BF_CODE_39},
    {BF_TELEPEN_NUMERIC, BF_TELEPEN, BF_TELEPEN_NUMERIC},
    {BF_GS1_DATABAR_TRUNCATED, BF_GS1_DATABAR_OMNIDIRECTIONAL, BF_GS1_DATABAR_OMNIDIRECTIONAL},
    {BF_GS1_DATABAR_STACKED, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL},
};

// A composite symbol is found through its linear part and read with its stacked one, whichever of them is asked for.
constexpr uint64_t kCompositeParts =
    BF_CODE_128 | kEanUpcFormats | BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_TRUNCATED | BF_GS1_DATABAR_STACKED |
    BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL | BF_GS1_DATABAR_EXPANDED | BF_GS1_DATABAR_EXPANDED_STACKED |
    BF_GS1_DATABAR_LIMITED | BF_MICRO_PDF417 | BF_PDF417;
static_assert(kCompositeParts == 0x20BF9E2);

uint64_t WithCompositeParts(uint64_t formats) {
  return formats & BF_GS1_COMPOSITE ? formats | kCompositeParts : formats;
}

// The first family that the area has decides.
uint64_t AdmittedFormats(const BarcodeFormatContainer& container) {
  constexpr std::pair<FormatFamily, uint64_t> kByFamily[] = {
      {family::kDataBar, (kUnitBuilderPlainLinearFormats & ~kTelepenPair) | BF_GS1_DATABAR},
      {family::kPostal, kMultiStateFormats},
      {family::kPdf417, BF_PDF417},
      {family::kQr, BF_QR_CODE},
      {family::kDataMatrix, BF_DATAMATRIX},
      {family::kAztec, BF_AZTEC},
      {family::kMaxiCode, BF_MAXICODE},
      {family::kMicroQr, BF_MICRO_QR},
      {family::kMicroPdf417, BF_MICRO_PDF417},
      {family::kDotCode, BF_DOTCODE}};
  if (container.Is(family::kOneD)) return kUnitBuilderPlainLinearFormats;
  for (const auto& [families, formats] : kByFamily) {
    if (container.Has(families)) return formats;
  }
  return BF_NULL;
}

bool EntryMatches(const UnitBuilderEntry& entry, uint64_t format) {
  if (format == BF_CODE_39_EXTENDED) return entry.format == BF_CODE_39;
  if (format == BF_TELEPEN_NUMERIC) return entry.format == BF_TELEPEN;
  return (entry.format & format) != 0;
}

// The better direction first; one that scores less than half as well is not tried.
std::array<int, 2> OrderDirections(const UnitBuilderEntry& entry) {
  std::array<int, 2> order = entry.scores[0] < entry.scores[1] ? std::array{1, 0} : std::array{0, 1};
  for (int& direction : order) {
    const int score = entry.scores[direction];
    if (score < 0 || 2 * score < BestScore(entry)) direction = MultiThreadUnit::kSkipDirection;
  }
  return order;
}

// Makes one unit for each format that is worth trying on an area.
class FormatUnitBuilder {
 public:
  FormatUnitBuilder(const QCR_CodeArea& area, uint64_t formats, Specifications specifications)
      : m_area(area),
        m_entries(area.possibleFormatEntries),
        m_specifications(specifications),
        m_formats(WithCompositeParts(formats)),
        m_isSingleFormat(std::has_single_bit(m_formats & kCommonFormats)) {}

  std::vector<MultiThreadUnit> BuildFormatUnits() {
    std::vector<MultiThreadUnit> units;
    uint64_t candidates = (m_formats | BF_TWO_DIGIT_ADD_ON) & ~BF_FIVE_DIGIT_ADD_ON & AdmittedFormats(m_area.format);
    // Bit by bit, the lowest first: the order of the single formats in the table of format names, so the mask stands
    // for that table and its count (`PARAEXPORT_iQVBarcodeFormats`, `PARAEXPORT_BARCODE_FORMAT_COUNT`).
    for (; candidates != 0; candidates &= candidates - 1) {
      const uint64_t format = ResolveVariant(uint64_t{1} << std::countr_zero(candidates));
      if (format == BF_NULL || IsLockedOut(format) || !HasEvidence(format)) continue;
      if (std::optional<MultiThreadUnit> unit = MakeUnit(format)) units.push_back(std::move(*unit));
      // One postal unit reads every postal format.
      if (!units.empty() && m_area.format.Has(family::kPostal)) break;
    }
    return units;
  }

 private:
  static constexpr uint64_t kCommonFormats = 0xFF;  // Code 39 to UPC-A

  bool AreAddOnsWanted() const {
    return (m_formats & kEanUpcFormats) && std::ranges::any_of(m_specifications, [](const auto* specification) {
             return (specification->barcodeFormatIds & kEanUpcFormats) && specification->enableAddOnCode;
           });
  }

  // The format to make a unit for, or none.
  uint64_t ResolveVariant(uint64_t format) {
    if (format == BF_TWO_DIGIT_ADD_ON) return AreAddOnsWanted() ? kAddOnFormats : BF_NULL;
    const auto* variant = std::ranges::find(kVariants, format, &FormatVariant::format);
    if (variant == std::end(kVariants)) return format;
    if (m_formats & variant->readBy) return BF_NULL;
    m_formats |= variant->readAs;
    return variant->readAs;
  }

  bool IsLockedOut(uint64_t format) const {
    const uint64_t locked = m_area.lockedFormats;
    return locked != 0 && !((locked & BF_CODE_39_EXTENDED ? locked | BF_CODE_39 : locked) & format);
  }

  // A linear format must score a fair share of what the best one does, unless it is the only one asked for.
  bool HasEvidence(uint64_t format) const {
    constexpr double kMinShareOfBest = 0.3;
    if (!m_area.format.Has(family::kOneD | family::kDataBar)) return true;
    int best = 0, own = 0;
    for (const UnitBuilderEntry& entry : m_entries) {
      if (m_isSingleFormat && EntryMatches(entry, format)) return BestScore(entry) >= 0;
      best = std::max(best, BestScore(entry));
      if (EntryMatches(entry, format)) own = BestScore(entry);
    }
    if (m_isSingleFormat) return false;
    if (own >= std::max(1, MathUtils::trunc(best * kMinShareOfBest))) return true;
    const auto* specification = FindSpecificationForFormats(m_specifications, format);
    return specification && specification->enableAddOnCode;
  }

  bool AdoptEntry(MultiThreadUnit& unit) const {
    const uint64_t format = unit.formats;
    const bool hasMiddleGuard = format & kEanWithMiddleGuard;
    const auto entry = std::ranges::find_if(m_entries, [&](const UnitBuilderEntry& candidate) {
      return format == kAddOnFormats || EntryMatches(candidate, hasMiddleGuard ? kEanWithMiddleGuard : format);
    });
    if (entry == m_entries.end()) return false;
    unit.entryIndex = static_cast<int>(entry - m_entries.begin());
    unit.scoredWithoutGuards = entry->scoredWithoutGuards;
    unit.priority = BestScore(*entry);
    // The guards of these symbols look the same from both ends.
    if (!hasMiddleGuard) unit.directionOrder = OrderDirections(*entry);
    return true;
  }

  uint64_t WithVariants(uint64_t format) const {
    if (format == kAddOnFormats) return format;
    if (format & kCode39Pair) return kCode39Family & m_formats;
    return (format == BF_TELEPEN ? kTelepenPair : format) & m_formats;
  }

  std::optional<MultiThreadUnit> MakeUnit(uint64_t format) const {
    if (m_area.format.Has(family::kPostal)) format |= m_formats & kMultiStateFormats;
    const auto own = std::ranges::find(m_entries, format, &UnitBuilderEntry::format);
    if (own != m_entries.end() && !IsScored(*own)) return std::nullopt;

    MultiThreadUnit unit;
    unit.formats = format;
    if ((format & (kUnitBuilderPlainLinearFormats | BF_GS1_DATABAR)) && !AdoptEntry(unit)) return std::nullopt;
    unit.hints.formats = WithVariants(format);
    if (unit.hints.formats & BF_CODE_39_EXTENDED) unit.formats = BF_CODE_39_EXTENDED;
    unit.hints.formatSpecification = FindSpecificationForFormats(m_specifications, unit.formats);
    unit.hints.formatSpecifications = m_specifications;
    // Kept: no refine record is put in a format unit's hints (`hints.area`). Its handler is given the code area itself
    // by the decoder, and reads the marks record through it as `area.refine`; only a deep-analysis unit, which goes to
    // a deblurrer that knows no area, carries it in its hints.
    return unit;
  }

  const QCR_CodeArea& m_area;
  const std::vector<UnitBuilderEntry>& m_entries;
  Specifications m_specifications;
  uint64_t m_formats;
  const bool m_isSingleFormat;
};

// The sort key of a unit, which stands for `CompareDecodeUnits`, the comparison of two units in the order to run
// them. Rows too short for EAN-13 give EAN-8 the first place among the three. In second place it would follow
// another format, and its 43 runs can pass for a Code 128 symbol.
auto UnitBuilderRunOrder(const MultiThreadUnit& unit, std::span<const UnitBuilderEntry> entries) {
  const bool isLikelyEan8 = unit.formats == BF_EAN_8 && entries[unit.entryIndex].format == BF_EAN_8;
  const auto* listed = std::ranges::find(UnitFormatPriorityTable, isLikelyEan8 ? BF_UPC_A : unit.formats);
  const auto rank = listed == std::end(UnitFormatPriorityTable) ? 0 : listed - UnitFormatPriorityTable;
  // Bin indices are compared even between equal bin values, and a tie of indices falls to the rank: the order of
  // such ties is free, and this one is total.
  return std::tuple(-unit.priority, unit.binIndex, rank);
}

}  // namespace

void ReorderDecodeUnits(std::vector<MultiThreadUnit>& units) {
  const auto isEanUpc = [](const MultiThreadUnit& unit) { return (unit.formats & kEanUpcFormats) != 0; };
  for (auto next = units.begin(); next != units.end();) {
    const auto first = std::find_if(next, units.end(), isEanUpc);
    const auto end = std::find_if_not(first, units.end(), isEanUpc);
    const auto moves = std::min(end - first - 1, units.end() - end);
    for (std::ptrdiff_t i = 0; i < moves; ++i) std::rotate(first + 1 + 2 * i, end + i, end + i + 1);
    next = end == units.end() ? end : end + 1;
  }
  std::ranges::stable_partition(units,
                                [](const MultiThreadUnit& unit) { return !(unit.formats & BF_PHARMACODE_ONE_TRACK); });
}

std::vector<MultiThreadUnit> BuildDeblurModeUnits(const QCR_CodeArea& area, uint64_t formats,
                                                  std::span<const int> binValues, int binCount,
                                                  Specifications specifications) {
  const std::vector<MultiThreadUnit> formatUnits = FormatUnitBuilder(area, formats, specifications).BuildFormatUnits();
  std::vector<MultiThreadUnit> units;
  units.reserve(formatUnits.size() * binCount);
  for (int bin = 0; bin < binCount; ++bin) {
    for (MultiThreadUnit unit : formatUnits) {
      if (IsIndexOf(binValues, bin)) {
        unit.binValue = binValues[bin];
        unit.binIndex = bin;
      }
      units.push_back(std::move(unit));
    }
  }
  std::ranges::stable_sort(units, {},
                           [&area](const auto& unit) { return UnitBuilderRunOrder(unit, area.possibleFormatEntries); });
  ReorderDecodeUnits(units);
  return units;
}

std::optional<size_t> FindProbingUnitPlace(std::span<const MultiThreadUnit> units, const QCR_CodeArea& area) {
  const auto first =
      std::ranges::find_if(units, [](const MultiThreadUnit& unit) { return (unit.formats & kEanUpcFormats) != 0; });
  if (first != units.end()) {
    const auto index = static_cast<size_t>(first - units.begin());
    // Behind the first EAN or UPC unit once a reading has locked the area to them, else before it.
    return area.lockedFormats & kEanUpcFormats ? index + 1 : index;
  }
  const bool isEanUpcEntry = std::ranges::any_of(area.possibleFormatEntries, [](const UnitBuilderEntry& entry) {
    return (entry.scores[0] != 0 || entry.scores[1] != 0) && (entry.format & kEanUpcFormats);
  });
  if (isEanUpcEntry) return units.size();
  return std::nullopt;
}

uint64_t ProbingUnitFormats(uint64_t formats) {
  uint64_t probed = formats & kEanUpcFormats;
  if (probed & BF_UPC_A) probed |= BF_EAN_13;
  return probed;
}

}  // namespace quorvex::qcr
