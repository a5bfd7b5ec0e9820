#include "symbology/pdf417/detector.h"

#include <algorithm>
#include <cmath>

#include "symbology/pdf417/guard_search.h"

namespace quorvex::codec::pdf417 {
namespace {

constexpr int kProbeRows = 5;

// How far a pattern may shift sideways between two rows on which it is sought.
constexpr int kColumnSlack = 20;

// The finds of one pattern on the probe rows, from top to bottom.
using Finds = std::vector<GuardSearch>;

// Drops the find that deviates most for as long as it stands out by three pixels.
template <typename Measure>
void rejectOutlierRows(Finds& finds, Measure measure, bool wholePixels, bool dropOneOfFullSet) {
  constexpr float kMinOutlier = 3;
  while (finds.size() > 1) {
    float mean = 0;
    for (const GuardSearch& find : finds) mean += measure(find);
    mean /= finds.size();
    if (wholePixels) mean = std::trunc(mean);
    const auto deviation = [&](const GuardSearch& find) { return std::abs(measure(find) - mean); };
    float squares = 0;
    for (const GuardSearch& find : finds) squares += deviation(find) * deviation(find);
    const float spread = std::sqrt(squares / finds.size());

    const auto worst = std::ranges::max_element(finds, {}, deviation);
    const bool standsOut =
        3 * spread < deviation(*worst) || spread >= kMinOutlier || (dropOneOfFullSet && finds.size() == kProbeRows);
    if (!standsOut || deviation(*worst) < kMinOutlier) return;
    finds.erase(worst);
  }
}

class GuardFinder {
 public:
  // The probe rows lie from `topRow` to `bottomRow`; the pattern is followed beyond them within `area`.
  GuardFinder(const QVMatrix& image, const GuardShape& shape, int topRow, int bottomRow, int limit,
              const BoundingBox& area)
      : m_image(image),
        m_shape(shape),
        m_step(StepOf(shape.direction)),
        m_topRow(topRow),
        m_bottomRow(bottomRow),
        m_limit(limit),
        m_areaTop(std::max(area.minY, 0)),
        m_lowestRow(std::min(m_areaTop + area.maxY - area.minY + 1, image.GetRows() - 1)) {}

  std::optional<GuardPattern> findRowsWithPattern(int startColumn) const {
    constexpr int kMinHeight = 11;
    constexpr int kMaxWidthChange = 9;

    Finds finds = probe(startColumn);
    if (finds.empty()) return std::nullopt;
    rejectOutlierRows(
        finds, [](const GuardSearch& find) { return find.width(); }, false, true);
    rejectOutlierRows(
        finds, [](const GuardSearch& find) { return find.begin(); }, true, false);

    int meanWidth = 0;
    for (const GuardSearch& find : finds) meanWidth += find.width();
    meanWidth /= static_cast<int>(finds.size());
    const End top = follow({finds.front(), meanWidth}, -1);
    const End bottom = follow({finds.back(), meanWidth}, 1);
    if (bottom.find.y() - top.find.y() < kMinHeight || std::abs(top.width - bottom.width) > kMaxWidthChange) {
      return std::nullopt;
    }
    return GuardPattern{toGuardRow(top.find), toGuardRow(bottom.find)};
  }

 private:
  using ProbeFinds = std::array<std::optional<GuardSearch>, kProbeRows>;

  // The last row of a pattern found so far, and the width that the next row must have.
  struct End {
    GuardSearch find;
    int width;
    GuardSearch::Tolerance tolerance = GuardSearch::Tolerance::Lenient;
  };

  PixelRow probeRow(int index) const { return {m_image, m_topRow + (m_bottomRow - m_topRow) / 6 * (index + 1)}; }

  // The rows advance in turns, so that the outermost candidate is judged first.
  Finds probe(int startColumn) const {
    ProbeFinds rows;
    for (int i = 0; i < kProbeRows; ++i) rows[i].emplace(probeRow(i), m_shape, startColumn, m_limit);
    int exhausted = 0;
    // Rows can set each other back, so the turns are limited.
    for (int turn = 0; turn < m_image.GetCols() && exhausted < kProbeRows; ++turn) {
      for (int i = 0; i < kProbeRows; ++i) {
        if (!rows[i]) continue;
        const GuardSearch::Outcome outcome = rows[i]->testNext();
        if (outcome == GuardSearch::Outcome::Exhausted) {
          rows[i].reset();
          ++exhausted;
        }
        if (outcome != GuardSearch::Outcome::Found) continue;

        const ProbeFinds tracked = track(*rows[i], i);
        Finds finds;
        for (const auto& find : tracked) {
          if (find) finds.push_back(*find);
        }
        if (isConfirmed(tracked)) return finds;
        if (exhausted + std::ssize(finds) >= kProbeRows) return {};
        moveBehind(rows, tracked);
      }
    }
    return {};
  }

  // Looks for the candidate of one probe row near the same place on the others.
  ProbeFinds track(const GuardSearch& candidate, int index) const {
    const int slack = kColumnSlack * m_step;
    ProbeFinds finds;
    finds[index] = candidate;
    for (const int direction : {-1, 1}) {
      int from = candidate.begin() - slack;
      int to = m_step > 0 ? std::min(candidate.end() + slack, m_limit) : std::max(candidate.end() + slack, m_limit);
      for (int i = index + direction; i >= 0 && i < kProbeRows; i += direction) {
        GuardSearch search(probeRow(i), m_shape, from, to);
        if (!search.findGuardPattern()) continue;
        finds[i] = search;
        from = search.begin() - slack;
        to = search.end() + slack;
      }
    }
    return finds;
  }

  // Two finds are enough unless they lie on adjacent probe rows.
  static bool isConfirmed(const ProbeFinds& finds) {
    const auto isFound = [](const auto& find) { return find.has_value(); };
    const auto first = std::ranges::find_if(finds, isFound);
    const auto afterLast = std::find_if(finds.rbegin(), finds.rend(), isFound).base();
    return afterLast - first > 2;
  }

  // Rows that had reached a rejected candidate go on right behind it. A row that has run to its limit stays done, even
  // where the candidate's search found something on it: its own scan has tested every window up to the limit, so only
  // a find before its start column is new, and taking the row up again would count it as failed once more and end
  // the probing sooner.
  void moveBehind(ProbeFinds& rows, const ProbeFinds& rejected) const {
    for (int i = 0; i < kProbeRows; ++i) {
      if (!rows[i] || !rejected[i] || (rejected[i]->end() - rows[i]->end()) * m_step > 0) continue;
      rows[i] = rejected[i];
      rows[i]->skip();
      rows[i]->setLimit(m_limit);
    }
  }

  // Follows the pattern upwards or downwards, two rows at a time, across short gaps.
  End follow(End end, int direction) const {
    constexpr int kMaxGap = 25;
    constexpr int kMaxGapAboveArea = 5;
    const ColumnRange rows{0, direction < 0 ? m_image.GetRows() : m_lowestRow + 1};
    const int lastButOneRow = direction < 0 ? 1 : m_image.GetRows() - 2;
    int gap = 0;
    for (int y = end.find.y() + 2 * direction; rows.contains(y); y += 2 * direction) {
      gap = extendTo(end, y) || extendTo(end, y - direction) ? 0 : gap + 2;
      if (gap > (y < m_areaTop ? kMaxGapAboveArea : kMaxGap) || end.find.y() == lastButOneRow) {
        extendTo(end, end.find.y() + direction);
        break;
      }
    }
    return end;
  }

  bool extendTo(End& end, int y) const {
    constexpr int kMaxWidthStep = 2;
    GuardSearch search({m_image, y}, m_shape, end.find.begin(), end.find.end() + kColumnSlack * m_step);
    if (search.testNext(end.tolerance) != GuardSearch::Outcome::Found) return false;
    end.tolerance = GuardSearch::Tolerance::Strict;
    if (std::abs(search.width() - end.width) > kMaxWidthStep) return false;
    end.find = search;
    end.width = search.width();
    return true;
  }

  GuardRow toGuardRow(const GuardSearch& find) const {
    if (m_step > 0) return {find.begin(), find.end(), find.y()};
    return {find.end() + 1, find.begin() + 1, find.y()};
  }

  const QVMatrix& m_image;
  GuardShape m_shape;
  int m_step;
  int m_topRow;
  int m_bottomRow;
  int m_limit;
  int m_areaTop;
  int m_lowestRow;
};

}  // namespace

PDF417DetectorResult PDF417Detector::detect(const QVMatrix& image, const BoundingBox& area) {
  const int top = std::max(area.minY, 0);
  const int bottom = std::min(area.maxY, image.GetRows() - 1);
  const int left = std::max(area.minX, 0);
  const int right = std::min(area.maxX, image.GetCols() - 1);
  if (top > bottom || left > right) return {};

  const int limit = right / 2;
  PDF417DetectorResult result;
  result.start = GuardFinder(image, kStartShape, top, bottom, limit, area).findRowsWithPattern(left);
  const int stopTop = result.start ? result.start->top.y : top;
  result.stop = GuardFinder(image, kStopShape, stopTop, bottom, limit, area).findRowsWithPattern(right);
  return result;
}

}  // namespace quorvex::codec::pdf417
