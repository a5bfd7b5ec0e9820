// Growing a fast-scan candidate along its bars, and recording it in the label map: as located where it was read, and
// as reserved beside it, so that a pattern found there later is compared with it rather than made a new candidate.

#include <algorithm>
#include <cmath>

#include "codemodel/geometry.h"
#include "locators/fastscan/fast_scan_locator.h"
#include "platform/core/line_segment.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinLineScore = 70;

// Word 2 of each run: its width relative to the line, in ten-thousandths; word 4: the sum of word 2 before it.
// A total of zero, which only an empty reference stretch can give, leaves every share 0 rather than dividing by zero.
void NormalizeRuns(ScanRuns& runs, int total) {
  int sum = 0;
  for (ScanRun& run : runs) {
    run.normalizedLength = total > 0 ? static_cast<int>(static_cast<long long>(run.length) * 10000 / total) : 0;
    run.normalizedStart = sum;
    sum += run.normalizedLength;
  }
}

// The reserved and located values of a candidate label written over its neighbourhood.
void Reserve(uint16_t& value, int label) {
  if (value == ScanLabelMap::kFree) {
    value = ReservedLabelOf(label);
  } else if (value > ScanLabelMap::kLastClaimed) {
    value = 0;
  }
}
void CandidateExtensionLocate(uint16_t& value, int label) {
  if (value > ScanLabelMap::kLastClaimed) value = static_cast<uint16_t>(label);
}

}  // namespace

int BarAngleDegrees(float slope) {
  const float radians = static_cast<float>(std::atan(std::abs(static_cast<double>(slope))));
  return static_cast<int>(static_cast<double>(radians * 180.0f) / 3.141592653);
}

BarAlignedRectangle MakeBarAlignedRectangle(const QuadPoints& v, float slope, int lines, int length) {
  constexpr double kSideLength = 200;
  using Line = QV_LineSegmentEnhanced;
  const int alpha = BarAngleDegrees(slope);
  const bool rising = slope > 0;
  BarAlignedRectangle rectangle{rising ? Line(v[0], alpha + 270, kSideLength) : Line(v[3], 90 - alpha, kSideLength),
                                rising ? Line(v[2], alpha + 90, kSideLength) : Line(v[1], 270 - alpha, kSideLength),
                                rising ? Line(v[1], alpha + 180, kSideLength) : Line(v[0], 360 - alpha, kSideLength),
                                rising ? Line(v[3], alpha, kSideLength) : Line(v[2], 180 - alpha, kSideLength),
                                {}};
  const auto corner = [&](const Line& a, const Line& b) {
    // The sides are never parallel, so whether they meet is not asked.
    QVPoint p;
    GetLineSegmentsIntersection(a, b, p);
    p.x = std::min(std::max(p.x, 0), length - 1);
    p.y = std::min(std::max(p.y, 0), lines - 1);
    return p;
  };
  rectangle.corners = {corner(rectangle.left, rectangle.top), corner(rectangle.right, rectangle.top),
                       corner(rectangle.right, rectangle.bottom), corner(rectangle.left, rectangle.bottom)};
  return rectangle;
}

// Whether a tested line shows the candidate's bar pattern.
class FastScanLocator::LineTest {
 public:
  LineTest(FastScanLocator& locator, const FastScanCandidate& candidate, float widthTolerance)
      : m_locator(locator),
        m_runCount(static_cast<int>(candidate.middleRunLengths.size())),
        m_moduleWidth(candidate.area->moduleSize),
        m_halfWindow(static_cast<int>(candidate.area->moduleSize * 15.0f * 0.1)),
        m_widthTolerance(widthTolerance) {
    m_reference = candidate.middleStretch;
    int total = 0;
    for (size_t i = 0; i < m_reference.size(); ++i) {
      ScanRun& run = m_reference[i];
      run.index = static_cast<int>(i);
      run.startOffset = total;
      run.endOffset = total + run.length - 1;
      total += run.length;
    }
    NormalizeRuns(m_reference, total);
  }

  // A coarse step needs about the candidate's number of runs besides the pattern.
  bool Row(int line, int start, int end, bool coarse) {
    // An empty span, or a path without points, shows no pattern: the test fails.
    if (start >= end) return false;
    m_locator.BinarizeScanLine(m_locator.m_binary, line, start, end, 0);
    m_locator.BinarizeScanLine(m_locator.m_second, line, start, end, m_halfWindow);
    MergeRowBinarizations(m_locator.m_gray, m_locator.m_binary, m_locator.m_second, m_locator.m_merged, line, start,
                          end, static_cast<float>(static_cast<int>(m_moduleWidth)));
    return Judge(m_locator.CollectLineRuns(m_locator.m_merged, line, start, end), coarse);
  }

  bool Path(const std::vector<QVPoint>& path, bool coarse) {
    if (path.empty()) return false;
    m_locator.BinarizeScanLine(m_locator.m_binary, 0, 0, 0, 0, path);
    m_locator.BinarizeScanLine(m_locator.m_second, 0, 0, 0, m_halfWindow, path);
    MergePointBinarizations(m_locator.m_gray, m_locator.m_binary, m_locator.m_second, m_locator.m_merged, path,
                            m_moduleWidth);
    return Judge(m_locator.CollectLineRuns(m_locator.m_merged, 0, 0, 0, path), coarse);
  }

 private:
  bool Judge(ScanRuns runs, bool coarse) const {
    if (runs.empty()) return false;
    // The line is measured against the end of its last run, not the sum of its lengths as the reference is.
    NormalizeRuns(runs, runs.back().length + runs.back().endOffset);
    // Our similarity score reads the runs' lengths in line order only, not these shares, so no copies sorted by length
    // are made for it and the two totals change no score; the shares stay on the runs as their record. Of its
    // settings only the width tolerance tells the two extensions apart; the others keep their defaults, as in most
    // comparisons of bar patterns.
    const int score =
        QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(m_reference, runs, {.widthTolerance = m_widthTolerance});
    if (score < kMinLineScore) return false;
    const int count = static_cast<int>(runs.size());
    return !coarse || 4 * std::abs(count - m_runCount) <= m_runCount;
  }

  FastScanLocator& m_locator;
  int m_runCount;
  float m_moduleWidth;
  int m_halfWindow;
  float m_widthTolerance;
  ScanRuns m_reference;
};

void FastScanLocator::ExtendCandidateAreas(FastScanCandidate& candidate, int& labelCounter) {
  constexpr double kUprightSlope = 0.09;
  const int label = labelCounter & 0xFFFF;
  const bool upright = std::abs(static_cast<double>(candidate.slope)) <= kUprightSlope;
  LineTest test(*this, candidate, upright ? 0.2f : 0.4f);
  if (upright) {
    ExtendRowWise(candidate, test, label);
  } else {
    ExtendTilted(candidate, test, label);
  }
  ++labelCounter;
}

void FastScanLocator::ExtendRowWise(FastScanCandidate& candidate, LineTest& test, int label) {
  QCR_CodeArea& area = *candidate.area;
  const QuadPoints v = area.GetVertices();
  const float m = area.moduleSize;
  const float s = candidate.slope;
  const int step = LineStep();
  const int lastRow = LastRow();
  const int coarseStep = static_cast<int>(4.0f * m);
  const auto edgeAt = [&](QVPoint through, int line) { return static_cast<int>(through.x + (through.y - line) * s); };
  struct Span {
    int line;
    int start;
    int end;
  };
  // A tested line keeps its span within the image; the area's own top and bottom keep their edges as they are.
  const auto spanOn = [&](int line, QVPoint left, QVPoint right) {
    return Span{line, std::clamp(edgeAt(left, line), 0, m_length - 1),
                std::clamp(edgeAt(right, line), 0, m_length - 1)};
  };
  const auto testSpan = [&](const Span& span, bool coarse) {
    return test.Row(span.line, span.start, span.end, coarse);
  };

  // The coarseStep > 0 tests are ours: a module under a quarter pixel would make no step and the loops never end.
  const int top0 = std::min(v[0].y, v[1].y);
  Span top{top0, edgeAt(v[0], top0), edgeAt(v[1], top0)};
  for (int t = top0; coarseStep > 0 && t - coarseStep >= 0;) {
    t = AlignToStep(t - coarseStep, step, true);
    if (t <= 0) t = 0;
    top = spanOn(t, v[0], v[1]);
    if (!testSpan(top, true)) break;
  }
  for (int t = top.line; t + m <= lastRow && t + m < top0;) {
    t = std::min(AlignToStep(static_cast<int>(t + m), step, false), lastRow);
    top = spanOn(t, v[0], v[1]);
    if (testSpan(top, false)) break;
  }
  const int bottom0 = std::max(v[2].y, v[3].y);
  Span bottom{bottom0, edgeAt(v[3], bottom0), edgeAt(v[2], bottom0)};
  for (int b = bottom0; coarseStep > 0 && b + coarseStep <= lastRow;) {
    b = std::min(AlignToStep(b + coarseStep, step, false), lastRow);
    bottom = spanOn(b, v[3], v[2]);
    if (!testSpan(bottom, true)) break;
  }
  for (int b = bottom.line; b - m >= 0 && b - m >= bottom0;) {
    b = AlignToStep(static_cast<int>(b - m), step, true);
    if (b <= 0) b = 0;
    bottom = spanOn(b, v[3], v[2]);
    if (testSpan(bottom, false)) break;
  }

  const QuadPoints grown{QVPoint(top.start, top.line), QVPoint(top.end, top.line), QVPoint(bottom.end, bottom.line),
                         QVPoint(bottom.start, bottom.line)};
  const int t = std::max(top.line, 0);
  const int b = std::min(bottom.line, lastRow);
  if (candidate.decoded) {
    area.SetVertices(grown);
    // An untested top or bottom keeps its edges where the bars put them, which may lie outside the lines: the columns
    // written stop at the map's edges.
    const int left = std::clamp(std::min(grown[0].x, grown[3].x), 0, m_length - 1);
    const int right = std::clamp(std::max(grown[1].x, grown[2].x), 0, m_length - 1);
    for (int line = t; line <= b; line += step) {
      for (int x = left; x <= right; ++x) m_labels.At(line, x) = static_cast<uint16_t>(label);
    }
    return;
  }

  const int c = candidate.centreLine;
  const int outerTop = std::max(AlignToStep(static_cast<int>(std::min<float>(t, c - 30.0f * m)), step, true), 0);
  const int outerBottom =
      std::min(AlignToStep(static_cast<int>(std::max<float>(b, c + 30.0f * m)), step, false), lastRow);
  const int innerTop = std::max(AlignToStep(c - m_scheduleInterval, step, true), 0);
  const int innerBottom = std::min(AlignToStep(c + m_scheduleInterval, step, true), lastRow);
  const int left = std::max(0, std::min(v[0].x, v[3].x));
  const int right = std::min(m_length - 1, std::max(v[1].x, v[2].x));
  // The band ends above already lie within 0 .. the last row; the bounds of the loop only guard the map.
  const auto paint = [&](int from, int to, auto&& rule) {
    for (int line = std::max(from, 0); line < to && line < m_lines; line += step) {
      for (int x = left; x <= right; ++x) rule(m_labels.At(line, x), label);
    }
  };
  paint(outerTop, innerTop, Reserve);
  paint(innerBottom, outerBottom, Reserve);
  paint(innerTop, innerBottom, CandidateExtensionLocate);
}

void FastScanLocator::ExtendTilted(FastScanCandidate& candidate, LineTest& test, int label) {
  QCR_CodeArea& area = *candidate.area;
  const QuadPoints v = area.GetVertices();
  const float m = area.moduleSize;
  const float s = candidate.slope;
  const int step = LineStep();
  const int alpha = BarAngleDegrees(s);

  if (!candidate.decoded) {
    // The bands reach further for bars that stand nearly upright. Beyond the measured bands, about 100 cos of each
    // band's middle angle.
    constexpr int kAngleFactors[] = {98, 96, 90, 81, 70, 57, 42, 25, 8};
    const float reach = kAngleFactors[std::min(alpha / 10, 8)] * m;
    const int outer = static_cast<int>(reach * 30.0f / 100.0f);
    const int inner = static_cast<int>(reach * 8.0f / 100.0f);
    const int top0 = std::min(v[0].y, v[1].y);
    const int bottom0 = std::max(v[2].y, v[3].y);
    // The ranges below already lie within the map; the loop bounds them again only to keep the index safe.
    const auto paint = [&](int from, int to, auto&& rule) {
      for (int line = std::max(from, 0); line < to && line < m_lines; ++line) {
        if (line % step != 0) continue;
        const int x0 = std::max(static_cast<int>(v[0].x + (v[0].y - line) * s), 0);
        const int x1 = std::min(static_cast<int>(v[1].x + (v[1].y - line) * s), m_length - 1);
        for (int x = x0; x <= x1; ++x) rule(m_labels.At(line, x), label);
      }
    };
    paint(std::max(0, top0 - outer), std::max(0, top0 - inner), Reserve);
    paint(std::min(bottom0 + inner, m_lines - 1), std::min(bottom0 + outer, m_lines - 1), Reserve);
    paint(std::max(0, top0 - inner), std::min(bottom0 + inner, m_lines - 1), CandidateExtensionLocate);
    return;
  }

  // A rectangle along the bars through the vertices that reach furthest along them.
  using Line = QV_LineSegmentEnhanced;
  const bool rising = s > 0;
  const BarAlignedRectangle rectangle = MakeBarAlignedRectangle(v, s, m_lines, m_length);
  const Line& left = rectangle.left;
  const Line& right = rectangle.right;
  Line topSide = rectangle.top;
  Line bottomSide = rectangle.bottom;
  auto [a, b, c, d] = rectangle.corners;
  // Along the bars a lies above d whenever the area's corners are in their order, and clamping keeps that; the swap
  // only matters for an area whose corners are not.
  if (a.y > d.y) {
    std::swap(a, d);
    std::swap(b, c);
  }

  const int K = static_cast<int>(4.0f * m);
  const int F = static_cast<int>(m);
  const auto moved = [&](QVPoint p, int lines) { return QVPoint(static_cast<int>(p.x + lines * s), p.y - lines); };
  // One test for all four moves: the y bounds that cannot fail for a move up (or down) are asked as well.
  const auto inside = [&](QVPoint p, QVPoint q) {
    return p.y >= 0 && q.y >= 0 && p.y <= m_lines - 1 && q.y <= m_lines - 1 && p.x >= 0 && q.x <= m_length - 1;
  };
  const auto testSide = [&](QVPoint from, QVPoint to, bool coarse, Line& side) {
    side = Line(from, to);
    std::vector<QVPoint> path;
    path.reserve(side.GetPixelLength());
    side.Pixelate(path);
    return test.Path(path, coarse);
  };
  constexpr int kMaxFineSteps = 3;
  // The K > 0 and F > 0 tests are ours: a module under a pixel would make no step, and the coarse loop never end. With
  // no fine step a side that no coarse step moved keeps the rectangle's line rather than the segment between corners.
  // Top side: coarse steps up while the pattern holds, then back down one module at a time.
  while (K > 0 && a.y - K >= 0) {
    const QVPoint a2 = moved(a, K), b2 = moved(b, K);
    if (!inside(a2, b2)) break;
    a = a2;
    b = b2;
    if (!testSide(a, b, true, topSide)) break;
  }
  for (int i = 0; i < kMaxFineSteps && F > 0; ++i) {
    const QVPoint a2 = moved(a, -F), b2 = moved(b, -F);
    if (!inside(a2, b2)) break;
    a = a2;
    b = b2;
    if (testSide(a, b, false, topSide)) break;
  }
  while (K > 0 && d.y + K <= m_lines - 1) {
    const QVPoint d2 = moved(d, -K), c2 = moved(c, -K);
    if (!inside(d2, c2)) break;
    d = d2;
    c = c2;
    if (!testSide(d, c, true, bottomSide)) break;
  }
  for (int i = 0; i < kMaxFineSteps && F > 0; ++i) {
    const QVPoint d2 = moved(d, F), c2 = moved(c, F);
    if (!inside(d2, c2)) break;
    d = d2;
    c = c2;
    if (testSide(d, c, false, bottomSide)) break;
  }
  area.SetVertices({a, b, c, d});

  // The located area, line by line between the sides that bound it there.
  const int minX = std::min({m_length, a.x, b.x, c.x, d.x});
  const int maxX = std::max({0, a.x, b.x, c.x, d.x});
  // The corners never leave the map, so the bounds on the lines only keep the index safe; they change nothing.
  const auto paint = [&](int from, int to, const Line& leftLine, const Line& rightLine) {
    for (int r = std::max(from, 0); r < to && r < m_lines; ++r) {
      if (r % step != 0) continue;
      const float leftX = leftLine.CalcX(static_cast<float>(r));
      const float rightX = rightLine.CalcX(static_cast<float>(r));
      // A side that runs along a scan line has no x on another line; such a line is left as it is, and the columns
      // stay within the line, rather than converting a value that no column can hold.
      if (!std::isfinite(leftX) || !std::isfinite(rightX)) continue;
      const int x0 = std::max(static_cast<int>(std::max(static_cast<float>(minX), leftX)), 0);
      const int x1 = std::min(static_cast<int>(std::min(static_cast<float>(maxX + 1), rightX)), m_length);
      for (int x = x0; x < x1; ++x) m_labels.At(r, x) = static_cast<uint16_t>(label);
    }
  };
  if (rising && b.y <= d.y) {
    paint(a.y, b.y, left, topSide);
    paint(b.y, d.y, left, right);
    paint(d.y, c.y, bottomSide, right);
  } else if (rising) {
    paint(a.y, d.y, left, topSide);
    paint(d.y, b.y, bottomSide, topSide);
    paint(b.y, c.y, bottomSide, right);
  } else if (a.y <= c.y) {
    paint(b.y, a.y, topSide, right);
    paint(a.y, c.y, left, right);
    paint(c.y, d.y, left, bottomSide);
  } else {
    paint(b.y, c.y, topSide, right);
    paint(c.y, a.y, topSide, bottomSide);
    paint(a.y, d.y, left, bottomSide);
  }
}

}  // namespace quorvex::qcr
