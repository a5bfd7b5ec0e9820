#include "results/result_order.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace quorvex::qcr {
namespace {

// The gap between centres from which a new row begins: half of a typical large gap, and at least a barcode's height.
int CalcRowThreshold(const std::vector<QVPoint>& centresByY, int minHeight) {
  constexpr double kLargeGapQuantile = 0.7;
  std::vector<int> gaps;
  for (size_t i = 1; i < centresByY.size(); ++i) gaps.push_back(centresByY[i].y - centresByY[i - 1].y);
  std::ranges::sort(gaps);
  // 0.7 of the gap count never reaches past the last gap, so the index needs no cap; the gaps are not negative, so
  // the integer half is the truncated one.
  return std::max(gaps[static_cast<size_t>(kLargeGapQuantile * gaps.size())] / 2, minHeight);
}

// The centres of two or more results: rows from top to bottom, each from left to right. Only the centres are kept,
// as a result's rank is found by its centre, not by its index.
// So a `PositionEntry` is merged into its point: the result's index is not kept beside the centre.
std::vector<QVPoint> BuildPositionOrder(const DecodedBarcodeList& results) {
  std::vector<QVPoint> centres;
  int minHeight = INT_MAX;
  for (const auto& result : results) {
    centres.push_back(result->CalcCentralPoint());
    minHeight = std::min(minHeight, MathUtils::trunc(result->GetEdge(1).GetRealLength()));
  }
  std::ranges::stable_sort(centres, {}, &QVPoint::y);
  const int threshold = CalcRowThreshold(centres, minHeight);
  for (auto row = centres.begin(); row != centres.end();) {
    auto end =
        std::adjacent_find(row, centres.end(), [threshold](QVPoint a, QVPoint b) { return b.y - a.y > threshold; });
    if (end != centres.end()) ++end;
    std::ranges::stable_sort(row, end, {}, &QVPoint::x);
    row = end;
  }
  return centres;
}

class TextResultOrderComparator {
 public:
  TextResultOrderComparator(std::span<const TextResultOrderModeSetting> modes, std::span<const QVPoint> positions)
      : m_modes(modes), m_positions(positions) {}

  bool operator()(const QVRef<DecodeBarcodeObject>& a, const QVRef<DecodeBarcodeObject>& b) const {
    if (PageOf(*a) != PageOf(*b)) return PageOf(*a) < PageOf(*b);
    if (m_modes.empty()) return a->GetConfidence() > b->GetConfidence();
    for (const auto [mode] : m_modes) {
      if (mode == TROM_CONFIDENCE && a->GetConfidence() != b->GetConfidence())
        return a->GetConfidence() > b->GetConfidence();
      if (mode == TROM_POSITION) {
        const auto [rankA, rankB] = RanksOf(*a, *b);
        if (rankA != rankB) return rankA < rankB;
      }
      // The format has the last word, even between equal formats.
      if (mode == TROM_FORMAT) return std::string_view(a->GetFormatString()) < b->GetFormatString();
    }
    return false;
  }

 private:
  // A result with no page of its own counts as page 0: leaving it unordered against paged results would make the
  // order depend on which results are compared, which no sort can follow. The page is read from the source image
  // itself rather than from a file tag (`CImageData::GetImageTag`): an image from a buffer has page 0, so two of them
  // compare equal here and the modes decide, as they would with no tag to compare.
  static int PageOf(const DecodeBarcodeObject& result) {
    return result.GetSourceImageObject() ? result.GetSourceImageObject()->GetPageNumber() : 0;
  }
  // The places of both centres in reading order, -1 for one that is not there, from one scan that ends once both
  // are found.
  std::pair<int, int> RanksOf(const DecodeBarcodeObject& a, const DecodeBarcodeObject& b) const {
    const QVPoint centreA = a.CalcCentralPoint(), centreB = b.CalcCentralPoint();
    int rankA = -1, rankB = -1;
    for (int i = 0; i < std::ssize(m_positions) && (rankA < 0 || rankB < 0); ++i) {
      if (m_positions[i] == centreA) rankA = i;
      if (m_positions[i] == centreB) rankB = i;
    }
    return {rankA, rankB};
  }

  std::span<const TextResultOrderModeSetting> m_modes;
  std::span<const QVPoint> m_positions;
};

}  // namespace

void SortResults(DecodedBarcodeList& results, std::span<const TextResultOrderModeSetting> modes) {
  // One result has no order to find: returning early gives the same list as sorting it would.
  if (results.size() < 2) return;
  // Kept: one table, built once, however often the position mode is named. Appending every centre again for a
  // repeated mode would only fill the rows with copies, and no template relies on the ranks that gives.
  const bool byPosition = std::ranges::any_of(modes, [](const auto& setting) { return setting.mode == TROM_POSITION; });
  const std::vector<QVPoint> positions = byPosition ? BuildPositionOrder(results) : std::vector<QVPoint>();
  // A stable sort is one of the orders that equal results may take, and it makes the order repeatable.
  std::ranges::stable_sort(results, TextResultOrderComparator(modes, positions));
}

}  // namespace quorvex::qcr
