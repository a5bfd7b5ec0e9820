#include "symbology/pdf417/micro/micro_detector.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/math_utils.h"
#include "platform/core/sequences.h"
#include "symbology/pdf417/micro/row_address.h"

namespace quorvex::codec::pdf417 {
namespace {

using RapWidths = std::array<int, kRapElements>;

bool IsSideRowAddressPattern(const RapWidths& widths) {
  constexpr int kMinFitScore = 45;
  const float unit = static_cast<float>(Sum(widths)) / kRapModules;
  if (std::ranges::min(widths) < static_cast<int>(unit * 0.6f + 0.5f) || unit > widths[0]) return false;
  const auto address = RecognizeRowAddress(widths, kMinFitScore);
  return address && address->kind == RapKind::Side;
}

// From just outside a supposed side of the symbol, the outermost bar column of the first side address on the way in.
std::optional<int> FindRowAddressPatternEdge(const PixelRow& row, int start, ScanDirection inwards) {
  constexpr int kMaxChecks = 5;
  constexpr int kMaxDrift = 3;
  const bool fromLeft = inwards == ScanDirection::LeftToRight;
  for (int drift = 0;
       drift < kMaxDrift && start > 0 && row.isBar(start) == fromLeft && row.isBar(start - 1) == fromLeft; ++drift) {
    --start;
  }

  // The right address is followed by a closing bar.
  const int elements = kRapElements + !fromLeft;
  const ColumnRange half = fromLeft ? ColumnRange{0, row.width() / 2} : ColumnRange{row.width() / 2 + 1, row.width()};
  int edge = start + fromLeft;
  for (int check = 0; check < kMaxChecks; ++check) {
    std::array<int, kRapElements + 1> runs{};
    if (row.countElements(edge, inwards, half, true, std::span(runs).first(elements)) < elements - 1) break;
    RapWidths widths;
    if (fromLeft) {
      std::copy_n(runs.begin(), kRapElements, widths.begin());
    } else {
      std::copy_n(runs.rbegin(), kRapElements, widths.begin());
    }
    if (runs[0] > 0 && IsSideRowAddressPattern(widths)) return edge;
    edge += (runs[0] + runs[1]) * StepOf(inwards);
  }
  return std::nullopt;
}

// The last row, from `y` on, of an unbroken series with bars in the middle half of the image; 0 when there is none.
// Rows after the first are searched from the second column of that half on.
int FollowBars(const QVMatrix& image, int y, int step, int endRow) {
  const int middle = image.GetCols() / 2;
  const int quarter = image.GetCols() / 4;
  int last = 0;
  int from = middle - quarter;
  do {
    const PixelRow row(image, y);
    int x = from;
    from = middle - quarter + 1;
    while (x < middle + quarter && !row.isBar(x)) ++x;
    if (x == middle + quarter) break;
    last = y;
    y += step;
  } while (y != endRow);
  return last;
}

// One side of the symbol, measured on three rows.
class SideFinder {
 public:
  SideFinder(const QVMatrix& image, const BoundingBox& bounds, ScanDirection inwards)
      : m_rows{RowOf(image, bounds, -1), RowOf(image, bounds, 0), RowOf(image, bounds, 1)},
        m_inwards(inwards),
        m_width(image.GetCols()) {
    m_edges.fill(border());
  }

  int border() const { return m_inwards == ScanDirection::LeftToRight ? 0 : m_width - 1; }

  // Walks outwards, noting the space behind each bar, until all three rows have been blank for a fifth of the image.
  void scanOutwards(int from) {
    const int outwards = -StepOf(m_inwards);
    std::array<bool, kRows> wasBar{};
    for (int x = from; x >= 0 && x < m_width; x += outwards) {
      int blankFor = m_width;
      for (size_t i = 0; i < kRows; ++i) {
        if (wasBar[i] && !m_rows[i].isBar(x)) m_edges[i] = x;
        wasBar[i] = m_rows[i].isBar(x);
        blankFor = std::min(blankFor, (x - m_edges[i]) * outwards);
      }
      if (blankFor >= m_width / 5) break;
    }
  }

  void snapToAddresses() {
    for (size_t i = 0; i < kRows; ++i) {
      m_edges[i] = FindRowAddressPatternEdge(m_rows[i], m_edges[i], m_inwards).value_or(m_edges[i]);
    }
  }

  // The innermost edge, unless it is the odd one out; then the outermost.
  int column() const {
    std::array<int, kRows> edges = m_edges;
    std::ranges::sort(edges, {}, [&](int x) { return x * StepOf(m_inwards); });
    const auto [outer, middle, inner] = edges;
    return std::abs(inner - middle) > std::abs(middle - outer) ? outer : inner;
  }

 private:
  static constexpr size_t kRows = 3;

  static PixelRow RowOf(const QVMatrix& image, const BoundingBox& bounds, int fifthsFromMiddle) {
    return {image, (bounds.minY + bounds.maxY) / 2 + fifthsFromMiddle * ((bounds.maxY - bounds.minY) / 5)};
  }

  std::array<PixelRow, kRows> m_rows;
  ScanDirection m_inwards;
  int m_width;
  std::array<int, kRows> m_edges;
};

// The row before which the symbol must end. A composite component has its linear symbol right below it.
int LowerLimit(const MicroZone& zone) {
  constexpr int kMaxCompositeOverhang = 5;
  const int fifth = (zone.bounds.maxY - zone.bounds.minY) / 5;
  int overhang = zone.moduleSize > 0 ? MathUtils::round(2 * zone.moduleSize) : fifth;
  if (zone.compositeColumns) overhang = std::min({overhang, fifth, kMaxCompositeOverhang});
  return zone.bounds.maxY + overhang;
}

}  // namespace

std::optional<BoundingBox> MicroPDF417Detector::detect(const QVMatrix& image, const MicroZone& zone) {
  const int width = image.GetCols();
  const int quarter = width / 4;
  QVLog::WriteTextLog(9, "MicroPDF417Detector::detect, iw %d, ih %d, border %d, %d", width, image.GetRows(),
                      zone.bounds.minY, zone.bounds.maxY);

  BoundingBox box;
  box.minY = FollowBars(image, (zone.bounds.minY + zone.bounds.maxY) / 2, -1, -1);
  box.maxY = FollowBars(image, image.GetRows() / 2, 1, LowerLimit(zone));

  SideFinder left(image, zone.bounds, ScanDirection::LeftToRight);
  left.scanOutwards(width / 2 - quarter);
  // A CC-A of three columns has no left address.
  if (zone.compositeColumns != 3) left.snapToAddresses();
  box.minX = left.column();

  SideFinder right(image, zone.bounds, ScanDirection::RightToLeft);
  right.scanOutwards(width / 2 + quarter);
  right.snapToAddresses();
  if (zone.compositeColumns && right.column() == right.border()) {
    // The component may be much narrower than the linear symbol for which the image was cut.
    right.scanOutwards(quarter);
    right.snapToAddresses();
  }
  box.maxX = right.column();

  if (box.minY >= box.maxY || box.minX >= box.maxX) return std::nullopt;
  return box;
}

}  // namespace quorvex::codec::pdf417
