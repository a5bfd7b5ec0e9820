#include "locators/lines/oned_line_locator.h"

#include <algorithm>
#include <map>
#include <string>

#include "bounds/quad_measures.h"
#include "codec/symbol_constants.h"
#include "platform/analysis/bar_blocks.h"
#include "platform/imaging/debug_image.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using MathUtils::AngleDistance;

constexpr float kModulesPerCodeword = kPdf417CodewordModules;
constexpr float kModulesPerRowAddress = 10;
constexpr int kMinZoneEdges = 5;
// The lines in a zone of fewer edges may still serve a DataMatrix.
constexpr int kMinSureZoneEdges = 10;

// Ruled paper and fences have one gap nearly throughout.
bool AreEquallySpaced(const std::vector<ZoneMemberRecord>& edges) {
  const int count = static_cast<int>(edges.size());
  const int middle = (count - 1) / 2;
  const auto isAlike = [&](int i) {
    return std::abs(edges[i].offset - edges[middle].offset) < 0.1f * edges[middle].offset;
  };
  int first = middle, last = middle;
  while (first > 0 && isAlike(first - 1)) --first;
  while (last + 2 < count && isAlike(last + 1)) ++last;
  return last - first + 1 >= std::max(4, count - 6);
}

bool HasSameCorners(const CodeAreaList& areas, const QuadPoints& corners) {
  const QuadPoints turned{corners[2], corners[3], corners[0], corners[1]};
  return std::ranges::any_of(areas,
                             [&](const auto& a) { return a->GetVertices() == corners || a->GetVertices() == turned; });
}

// Clockwise.
QV_Quad QuadBetween(const Line& a, Line b) {
  if (Dot(a.Delta(), b.Delta()) < 0) b.SwapVertices();
  QuadPoints corners{a.Start(), b.Start(), b.End(), a.End()};
  if (!QV_Quad(corners).IsClockWise()) std::ranges::reverse(corners);
  return QV_Quad(corners);
}

}  // namespace

QCR1DLineLocator::QCR1DLineLocator(const QVContourImg& source, const QVImgLineSet& lineSet, LineStates& states,
                                   bool keepMixed)
    : QCRLineSegsLocatorBase(source, lineSet, states),
      m_wanted(WantedBarFamilies(source.GetOptionBarcodeFormat())),
      m_keepMixed(keepMixed) {}

bool QCR1DLineLocator::LocateZones(CodeAreaList& areas, BarEdgeGroup& group, const std::vector<MeasuredBar>& bars) {
  constexpr float kMinFewLineLength = 50;
  // Drawn bars are whole lines; shorter ones are lettering and rules. The shorter minimum of an image's seed,
  // kMinBarSeedLength, is held by the walk, which offers no shorter seed here.
  constexpr float kMinDrawnSeedLength = 100;
  Edges& edges = group.edges;
  const int lastEdge = static_cast<int>(edges.size()) - 1;
  // The zone picture shows the zones of one group.
  m_debugImage = QVMatrix();
  if (IsVectorMode() && m_lines[group.seed].length < kMinDrawnSeedLength) return false;
  // The walk orders a group across its bars only when it judges the bars, from seven edges on; a smaller one, which
  // goes to the few-line search, is ordered here.
  std::ranges::stable_sort(edges, {}, &ZoneMemberRecord::offset);
  if (edges.size() < kMinEdges) {
    // The few-line search tells straight edges from ragged ones by their contours, which drawn lines lack.
    if (!IsVectorMode() && edges.size() >= kMinZoneEdges && m_lines[group.seed].length > kMinFewLineLength &&
        !LocateFewLineMicroPDF417(areas, edges)) {
      return false;
    }
    for (const ZoneMemberRecord& edge : edges) {
      m_states[edge.index] |= line_state::kExamined | (edge.index != group.seed ? line_state::kRecheck : 0);
    }
    return false;
  }
  ReplaceOffsetsByGaps(edges);
  if (!IsVectorMode() && AreEquallySpaced(edges)) {
    MarkExamined(edges, 0, lastEdge);
    return false;
  }

  // Drawn edges show the start and stop patterns' bars exactly; failing those, a field of columns is sought as in an
  // image, and a group with none is a linear code read from its widths. The two searches of drawn edges are the first
  // steps of the span analysis, kept apart from it because the wide gap's search needs this locator's index of lines,
  // while the analysis reads the group alone.
  std::optional<ColumnField> columns;
  if (IsVectorMode()) columns = FindDrawnStartStopPatterns(edges);
  if (IsVectorMode() && !columns) columns = FindDrawnWideSpanField(group);
  if (!columns) columns = AnalyseSpans(edges, m_lines, m_lines[group.seed], IsVectorMode());
  if (IsVectorMode() && !columns) return LocateDrawnZones(areas, group);
  auto [ranges, mainRange] =
      GroupZoneRecordsByGap(edges, group.typicalLine, columns ? 1.05f * columns->widest : 4 * MedianGap(edges), false);
  if (columns) ranges.resize(1);

  const size_t areasBefore = areas.size();
  for (int i = 0; i < std::ssize(ranges); ++i) {
    const MemberRange range = TrimToWholeBars(edges, ranges[i], columns);
    if (range.size() < kMinZoneEdges) {
      MarkExamined(edges, range.first, range.last);
      continue;
    }
    bool isReversed = false;
    const auto corners = FindCorners(group, range, i == mainRange, columns ? columns->longestLine : -1, isReversed);
    // Kept: a range whose corners fail or repeat an area, like a zone dropped below for its mixed contours, leaves its
    // lines unmarked. Only the rejections that say what the lines are (too few edges, one spacing, lettering) mark
    // them examined; the walk marks the seed itself, and the other lines stay free to seed a zone of their own.
    if (!corners || HasSameCorners(areas, *corners)) continue;
    // The edges' directions tell the reading direction against the sides' winding; corners put the other way round to
    // run clockwise turn it over.
    if (columns && isReversed) columns->startsAtFirstEdge = !columns->startsAtFirstEdge;
    const QVRef<QCR_CodeArea> area = MakeArea(*corners, edges, range);
    const bool isSmall = area->GetArea() < int64_t{Image().GetCols()} * Image().GetRows() / 32;
    if (!columns && isSmall && IsZoneCoveredByBlobs(*area, bars)) {
      MarkExamined(edges, 0, lastEdge);
      continue;
    }
    DrawZoneForDebug(*area);
    if (columns) {
      RecordColumns(*area, edges, range, *columns);
      // Drawn edges leave no doubt about the patterns' bars.
      if (IsVectorMode() && area->format.Has(family::kMicroPdf417)) area->format.Remove(family::kPdf417);
    } else {
      area->format.Add(family::kOneD | family::kPdf417 | family::kDataBar);
    }
    area->contourConsistent = !AreContoursMixed(edges);
    if (!area->contourConsistent && !m_keepMixed) continue;
    area->format.Remove(family::kBarred & ~m_wanted);
    areas.push_back(area);
    // When the time is spent the search ends, and the zones found so far are all there is.
    if (!MarkLinesInsideQuad(area->GetVertices(), line_state::kInLinearZone, range.size() < kMinSureZoneEdges)) {
      return false;
    }
  }
  return areas.size() > areasBefore;
}

// The edges of drawn bars lie exactly where the bars end, so the widths between them are the symbol's own: a zone is
// the list of those widths and of its lines, and its quadrilateral is left to the reading of the page.
bool QCR1DLineLocator::LocateDrawnZones(CodeAreaList& areas, const BarEdgeGroup& group) {
  constexpr float kMinGap = 1;
  constexpr size_t kMinLinearEdges = 16;
  const Edges& edges = group.edges;
  const int count = static_cast<int>(edges.size());
  std::vector<float> gaps;
  for (int i = 0; i + 1 < count; ++i) gaps.push_back(edges[i].offset);
  std::ranges::sort(gaps);
  const float seedLength = m_lines[group.seed].GetRealLength();
  const bool isUniform = std::ranges::all_of(edges, [&](const ZoneMemberRecord& edge) {
    const float length = LineOf(edge).GetRealLength();
    return length >= 0.9f * seedLength && length <= 1.1f * seedLength;
  });
  // The narrowest gaps may be where one shape's edge meets the next one's; the threshold is taken above them.
  const int firstWide =
      static_cast<int>(std::ranges::find_if(gaps, [](float gap) { return gap > kMinGap; }) - gaps.begin());
  const float typicalGap = gaps[std::min((firstWide + count - 1) / 2, count - 2)];
  const float threshold = typicalGap * (isUniform ? 10.0f : 8.0f);
  const MemberGroups ranges = GroupZoneRecordsByGap(edges, group.typicalLine, threshold, false);

  bool found = false;
  for (const MemberRange& range : ranges.groups) {
    int first = range.first;
    while (first <= range.last && edges[first].sameDirection) ++first;
    int last = range.last;
    while (last >= first && !edges[last].sameDirection) --last;
    if (last - first < 4) {
      MarkExamined(edges, std::max(first, range.first), std::min(last, range.last));
      continue;
    }
    if ((m_wanted & family::kOneD) == 0 || edges.size() < kMinLinearEdges) return false;
    const QVRef<QCR_CodeArea> area = NewCodeArea();
    // Kept: the widths' zone carries the mode of the lines it came from like every other zone here, so that results
    // and logs tell which locator found it.
    area->localizationMode = LM_LINES;
    bool isTaken = false;
    for (int i = first; i <= last && !isTaken; ++i) {
      // The gap after the last edge of the group is no width.
      if (i < last) area->barWidths.push_back(MathUtils::trunc(edges[i].offset));
      area->sourceIndices.push_back(edges[i].index);
      isTaken = m_states[edges[i].index] == line_state::kInLinearZone;
      m_states[edges[i].index] |= line_state::kInLinearZone;
    }
    if (isTaken) continue;
    area->format.Add(family::kOneD);
    areas.push_back(area);
    found = true;
  }
  return found;
}

// A two-dimensional code drawn beside bars leaves a gap between two of them that is full of short lines, along and
// across the bars. The field then spans the whole group, and its width is that gap's.
std::optional<ColumnField> QCR1DLineLocator::FindDrawnWideSpanField(const BarEdgeGroup& group) const {
  constexpr int kMaxSquareSkew = 6;
  constexpr int kMinInnerLines = 10;
  const Edges& edges = group.edges;
  const int count = static_cast<int>(edges.size());
  // The gap between the last two edges does not count.
  int widest = 0;
  for (int i = 1; i < count - 2; ++i) {
    if (edges[i].offset > edges[widest].offset) widest = i;
  }
  const auto longest = std::ranges::max_element(edges, {}, [&](const auto& edge) { return LineOf(edge).length; });
  const QV_Quad between = QuadBetween(LineOf(edges[widest]), LineOf(edges[widest + 1]));
  if (!between.IsConvex()) return std::nullopt;
  const float maxInnerLength = LineOf(*longest).length / 2;
  const int angle = m_lines[group.seed].angle;
  int inner = 0;
  for (int index : CollectLinesInsideQuad(between.GetVertices(), between.GetVertices())) {
    const QV_ContourLine& line = m_lines[index];
    if (line.length >= maxInnerLength) continue;
    const int skew = AngleDistance(line.angle, angle, 180);
    inner += skew <= kMaxSquareSkew || skew >= 90 - kMaxSquareSkew;
  }
  if (inner < kMinInnerLines) return std::nullopt;
  ColumnField field{edges[widest].offset, edges[widest].offset, 0, count - 1};
  field.longestLine = longest->index;
  return field;
}

void QCR1DLineLocator::MarkExamined(const Edges& edges, int first, int last) {
  for (int i = first; i <= last; ++i) m_states[edges[i].index] |= line_state::kExamined;
}

// A zone begins where a bar begins and ends where one ends, or at the bounds of its columns.
MemberRange QCR1DLineLocator::TrimToWholeBars(const Edges& edges, MemberRange range,
                                              const std::optional<ColumnField>& columns) {
  MemberRange trimmed = range;
  while (trimmed.first < range.last && edges[trimmed.first].sameDirection &&
         !(columns && trimmed.first == columns->firstEdge)) {
    ++trimmed.first;
  }
  while (trimmed.last > trimmed.first && !edges[trimmed.last].sameDirection &&
         !(columns && trimmed.last == columns->lastEdge)) {
    --trimmed.last;
  }
  // Drawn edges passed over here may still be the bars of another zone.
  if (!IsVectorMode()) {
    MarkExamined(edges, range.first, trimmed.first - 1);
    MarkExamined(edges, trimmed.last + 1, range.last);
  }
  return trimmed;
}

std::optional<QuadPoints> QCR1DLineLocator::FindCorners(const BarEdgeGroup& group, MemberRange range, bool isMainRange,
                                                        int longestLine, bool& isReversed) const {
  const Edges& edges = group.edges;
  Line reference = m_lines[group.typicalLine];
  CrossLines cross = group.cross;
  const bool isOwnSides = !isMainRange || longestLine >= 0;
  if (longestLine >= 0) {
    reference = m_lines[longestLine];
  } else if (!isMainRange) {
    // An edge near the middle that runs like the seed.
    int middle = (range.first + range.last) / 2;
    const int above = middle;
    while (middle <= range.last && !edges[middle].sameDirection) ++middle;
    if (middle > range.last) {
      for (middle = above; middle > range.first && !edges[middle].sameDirection;) --middle;
    }
    reference = LineOf(edges[middle]);
  }
  // Turned when it runs against the seed, by more than a right angle either way. The reference is a line of the group,
  // within a few degrees of the seed or of its reverse, so the difference of 270 degrees, which a one-sided range
  // would also turn, does not arise.
  if (AngleDistance(reference.GetAngle(), m_lines[group.seed].angle, 360) > 90) reference.SwapVertices();
  if (isOwnSides) cross = CrossLines::ThroughEndsOf(reference);

  const Line& first = LineOf(edges[range.first]);
  const Line& last = LineOf(edges[range.last]);
  AlignZoneSideLines(reference, cross.a, cross.b, first, last,
                     FitZoneAxisThroughTypicalBars(first, last, edges, range, m_lines));
  return IntersectZoneSides(cross, first, last, m_source.GetWidth(), m_source.GetHeight(), &isReversed);
}

QVRef<QCR_CodeArea> QCR1DLineLocator::MakeArea(const QuadPoints& corners, const Edges& edges, MemberRange range) const {
  QVRef<QCR_CodeArea> area = NewCodeArea();
  area->SetVertices(corners);
  // Our own addition: the first and last edge lie along edges 3 and 1, so the bars' direction is known here and bound
  // search need not find it. The area has no word of its own for having been located; its mode tells that.
  area->barDirection = BarDirection::AlongEdges1And3;
  area->localizationMode = LM_LINES;
  area->UpdateAngle();
  for (int i = range.first; i <= range.last; ++i) area->sourceIndices.push_back(edges[i].index);
  return area;
}

// Every zone of the group is drawn onto one picture, written anew after each.
void QCR1DLineLocator::DrawZoneForDebug(const QCR_CodeArea& area) {
  if (!QVLog::AllowLogging(5, kLogImages)) return;
  constexpr QVDraw::Colour kGreen = {0, 255, 0};
  constexpr double kTextScale = 0.5;
  if (m_debugImage.empty()) m_debugImage = QVColor::ToColour(Image());
  QVDraw::DrawPolygon(m_debugImage, area.GetVertices(), kGreen);
  for (int i = 0; i < 4; ++i) QVDraw::DrawText(m_debugImage, std::to_string(i), area.GetVertex(i), kTextScale, kGreen);
  WriteImgLog(m_debugImage, 5, "LineAssembleResult.png");
}

// Whether the lines are the stems of letters.
bool QCR1DLineLocator::IsZoneCoveredByBlobs(const QV_Quad& zone, const std::vector<MeasuredBar>& bars) const {
  constexpr size_t kMinSureBars = 20;
  constexpr int kMaxStrokes = 3;
  const auto elongated = std::ranges::count_if(bars, [&](const MeasuredBar& bar) {
    return (m_lines[bar.firstLine].length + m_lines[bar.secondLine].length) / 2 > 7 * bar.width;
  });
  if (bars.size() >= kMinSureBars || 10 * elongated > 6 * std::ssize(bars)) return false;

  const float barLength = MeanEdgePairLength(zone, 1);
  const auto isInside = [&](QVPoint point) { return IsPointInsideQuad(point, zone.GetVertices()); };
  const ContourptsAndHierarchySet& contours = m_source.GetContourSet();
  const QVSpatialIndexOfPolygons& index = m_source.GetSpatialIndexOfContours();
  int strokes = 0;
  double covered = 0;
  for (QVPoint cell : index.CellsOfQuad(zone.GetVertices())) {
    for (int contour : index.IdsInCell(cell)) {
      if (!isInside(RoundPoint(contours.Info(contour).Center()))) continue;
      const QVRotatedRect rect = QVContour::QVMinRect(contours.Points(contour));
      // The rectangle runs through the outer pixels' centres; a pixel is added across and along so that a stroke one
      // pixel wide has a width to compare with.
      const float shortSide = std::min(rect.width, rect.height) + 1;
      const float longSide = std::max(rect.width, rect.height) + 1;
      // Our contours carry no mark for a straight stroke; a bar block stands for it, once it is long enough to be more
      // than the stem of a small letter. Counting every bar block, and the sides without the added pixel, read no more
      // and took a tenth longer on pages of text.
      if (longSide > 3.4f * shortSide || (longSide > barLength / 2 && FindBarBlock(contours, contour))) {
        if (++strokes > kMaxStrokes) return false;
        continue;
      }
      if (longSide >= 2.5f * shortSide) continue;
      const QuadPoints corners = GetRotatedRectCorners(rect);
      if (longSide > 1.2f * barLength) {
        QV_Quad shrunk(corners);
        // A quarter of the bars' length rounded to whole pixels (the quarter plus a half, truncated), so that the
        // shrunk corners stay on the pixel grid of the contours they are compared with.
        shrunk.ExpandQuad(-MathUtils::round(0.25 * barLength));
        if (!std::ranges::all_of(shrunk.GetVertices(), isInside)) continue;
      }
      // Against the rectangle's diagonal, which half the contour of a solid stroke would follow.
      const double winding =
          MathUtils::Square(contours.Info(contour).pointCount / 2.0) / (shortSide * shortSide + longSide * longSide);
      if ((winding <= 0.64 || winding >= 1.44) && CalcZeroPixelRatioInQuad(corners) > 0.15f) {
        covered += shortSide * longSide;
      }
    }
  }
  return covered > 0.4 * zone.GetArea();
}

void QCR1DLineLocator::RecordColumns(QCR_CodeArea& area, const Edges& edges, MemberRange range,
                                     const ColumnField& columns) const {
  // Each bar is counted by its outer edge.
  const auto countBars = [&](int first, int last, bool sameDirection) {
    StackedZoneEnd end;
    for (int i = std::max(first, range.first); i <= std::min(last, range.last); ++i) {
      end.barCount += edges[i].sameDirection == sameDirection;
      end.raggedCount += LineOf(edges[i]).pointCount > 1.12 * LineOf(edges[i]).GetPixelLength();
    }
    return end;
  };
  const int shift = columns.startsAtFirstEdge ? 0 : 1;
  StackedZoneEnd start = countBars(range.first, columns.firstEdge - 1 + shift, false);
  StackedZoneEnd stop = countBars(columns.lastEdge + shift, range.last, true);
  if (!columns.startsAtFirstEdge) {
    std::swap(start, stop);
    area.ReorderVertices(2);
    // The angle follows the corners, which now start at the other end: the one taken before would point against the
    // area's first edge.
    area.UpdateAngle();
  }
  JudgePdf417StartStopPatterns(area, start, stop);
  area.pdf417.orientationKnown = true;
  area.pdf417.minCodewordWidth = columns.narrowest;
  area.pdf417.maxCodewordWidth = columns.widest;
  area.pdf417.microPdf417Evidence = columns.hasManySpans ? 100 : 0;
  area.moduleSize = (columns.narrowest + columns.widest) / (2 * kModulesPerCodeword);
}

// Lines around holes belong to a barcode only when one patch of ink, its bars joined by a frame, holds most of them.
bool QCR1DLineLocator::AreContoursMixed(const Edges& edges) const {
  const auto count = std::ssize(edges);
  if (2 * std::ranges::count_if(edges, [&](const auto& edge) { return LineOf(edge).bordersHole; }) < count)
    return false;
  std::map<int, int> linesByPatch;
  int most = 0;
  for (const ZoneMemberRecord& edge : edges) {
    const QV_ContourLine& line = LineOf(edge);
    // Kept: a line around a hole counts for the contour that encloses the hole, not for the hole's own contour. Every
    // hole is a contour of its own, so counted by their own contours the white bars of one framed symbol would never
    // agree, and the share of the commonest one would turn away every such zone. Counted by their own contours, the
    // drawn linear kinds read the same (718 of 741 at seed 9451): other roads find those symbols too.
    const int patch = line.bordersHole ? m_source.GetContourSet().Info(line.contourIndex).parent : line.contourIndex;
    most = std::max(most, ++linesByPatch[patch]);
  }
  return 10 * most < 6 * count;
}

// The straight edges of a MicroPDF417 are 17 modules apart at a codeword column and 10 at a row address pattern.
bool QCR1DLineLocator::LocateFewLineMicroPDF417(CodeAreaList& areas, const Edges& edges) {
  constexpr size_t kMinStraightEdges = 4;
  std::array<Edges, 2> cleanByDirection;
  for (const ZoneMemberRecord& edge : edges) {
    if (IsLineClean(LineOf(edge))) cleanByDirection[edge.sameDirection].push_back(edge);
  }
  const Edges& straight = cleanByDirection[cleanByDirection[1].size() > cleanByDirection[0].size()];
  if (straight.size() < kMinStraightEdges) return true;

  const auto gapAfter = [&](size_t i) { return straight[i + 1].offset - straight[i].offset; };
  float columnWidth = 0;
  for (size_t i = 0; i + 1 < straight.size(); ++i) columnWidth = std::max(columnWidth, gapAfter(i));
  // The gaps are judged against 1/17 and 10/17 of the widest one, the module and a row address pattern; written as
  // 0.05882 and 0.5882 they would differ by under a millionth of the gap.
  const float module = columnWidth / kModulesPerCodeword;
  for (const float modules : {kModulesPerCodeword, kModulesPerRowAddress}) {
    bool isFound = false;
    for (size_t i = 0; i + 1 < straight.size() && !isFound; ++i) {
      isFound = std::abs(gapAfter(i) - modules * module) <= module &&
                HoldsModules(LineOf(straight[i]), LineOf(straight[i + 1]), module, modules == kModulesPerCodeword);
    }
    if (!isFound) return true;
  }

  const QV_Quad quad = QuadBetween(LineOf(edges.front()), LineOf(edges.back()));
  const QVRef<QCR_CodeArea> area = MakeArea(quad.GetVertices(), edges, {0, static_cast<int>(edges.size()) - 1});
  area->format.Add(family::kMicroPdf417);
  area->pdf417.orientationKnown = true;
  area->pdf417.minCodewordWidth = area->pdf417.maxCodewordWidth = columnWidth;
  area->moduleSize = module;
  areas.push_back(area);
  return MarkLinesInsideQuad(area->GetVertices(), line_state::kInLinearZone, false);
}

// Whether the lines between two edges are mostly parallel or perpendicular to them, and plentiful.
bool QCR1DLineLocator::HoldsModules(const QV_ContourLine& a, const QV_ContourLine& b, float module,
                                    bool isCodewordColumn) const {
  constexpr int kRightAngleTolerance = 10;
  constexpr int kMinColumnLines = 50;
  QV_Quad between = QuadBetween(a, b);
  // The lines are collected on the finest level of the index, which holds every line, whatever level the walk is on:
  // larger cells would find the same lines with their ends inside, and our coarser levels hold only the longer lines.
  // An eighth of the pair's length, taken as the mean of the two lines' lengths.
  between.ExpandQuad(std::max(MathUtils::trunc((a.length + b.length) / 16), 3));
  int square = 0, oblique = 0;
  float parallelLength = 0;
  for (int index : CollectLinesInsideQuad(between.GetVertices(), between.GetVertices())) {
    const QV_ContourLine& line = m_lines[index];
    if (&line == &a || &line == &b || line.length < std::max(5.0f, 0.7f * module) || !IsLineClean(line)) continue;
    const int angle = AngleDistance(line.angle, a.angle, 180);
    if (angle <= kRightAngleTolerance) parallelLength += line.length;
    ++(angle <= kRightAngleTolerance || angle >= 90 - kRightAngleTolerance ? square : oblique);
  }
  const float edgeLength = a.length + b.length;
  return isCodewordColumn ? square >= 3 * oblique && square >= kMinColumnLines && parallelLength > 2 * edgeLength
                          : square >= 2 * oblique && parallelLength > 1.5f * edgeLength;
}

}  // namespace quorvex::qcr
