#include "symbology/databar/omni_decoder.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "codemodel/reading_angle.h"
#include "platform/core/line_segment.h"
#include "platform/core/sequences.h"
#include "symbology/databar/element_centres.h"

namespace quorvex::qcr {
namespace {

// Modules from the start of the left finder to the end of the right one: both finders and the two characters between.
constexpr double kFinderStretchModules = 60;

// Where a row lies across the symbol, in the decoder's frame.
double RowHeight(const QCROnedRowDecoder& row) {
  return 0.5 * (row.m_ptLine[kStartSide].y + row.m_ptLine[kStopSide].y);
}

// The median of the slopes between all pairs of points, which a few stray points do not move; 0 when the xs do not
// spread.
double MedianSlope(std::span<const double> xs, std::span<const double> ys) {
  std::vector<double> slopes;
  for (size_t i = 0; i < xs.size(); ++i) {
    for (size_t j = i + 1; j < xs.size(); ++j) {
      if (xs[j] != xs[i]) slopes.push_back((ys[j] - ys[i]) / (xs[j] - xs[i]));
    }
  }
  return slopes.empty() ? 0 : UpperMedian(std::move(slopes));
}

QVPointF Middle(QVPoint a, QVPoint b) { return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y)}; }

}  // namespace

OnedResult QCRDatabarDecoder::DecodeZone(const PreparedRunList& input, GuardLayout&) {
  const RowRef row = BeginSingleLine(input, {});
  if (!row) return nullptr;
  const OnedUnit &left = Unit(row->m_nStartGuardUnit), &right = Unit(row->m_nStopGuardUnit);
  // A whole symbol has its two finders in different halves of the line; one half of a stacked symbol has one finder.
  const bool isWhole = mBarcodeFormat == BF_GS1_DATABAR_OMNIDIRECTIONAL ||
                       mBarcodeFormat == (BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_TRUNCATED);
  const bool isHalf = mBarcodeFormat == BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL;
  const int middle = static_cast<int>(input.runs.size()) / 2;
  if (isWhole && (left.m_nLastRun >= middle || right.m_nLastRun <= middle)) return nullptr;
  if (isHalf && (left.m_nFirstRun != right.m_nFirstRun || left.m_nLastRun != right.m_nLastRun)) return nullptr;

  const RunRange before = CharacterBeside(left, RunDirection::Backward);
  const RunRange after = CharacterBeside(right, RunDirection::Forward);
  if (!row->HasRuns({before.first, after.last})) return nullptr;
  MeasureLineWidth(*row, {before.first, after.last});

  int firstPosition = kLeftOutside, lastPosition = kRightOutside;
  if (isHalf) {
    if (IsBarRun(row->m_vecRuns[left.m_nFirstRun])) {
      firstPosition = kRightInside;
    } else {
      lastPosition = kLeftInside;
    }
  }
  if (isWhole && !AddInsideCharacters(input, left, right)) return nullptr;
  if (!AddLineUnit(input, before, firstPosition, kStartSide) || !AddLineUnit(input, after, lastPosition, kStopSide)) {
    return nullptr;
  }

  if (!IsFragmentShapeValid()) {
    m_zoneUnits.fragment.clear();
    return nullptr;
  }
  // Only a whole symbol gives a result; the units of any other line are left in the fragment.
  return isWhole ? BuildSingleLineResult(input.lineWidth) : nullptr;
}

// Exactly two characters fill the room between the finders.
bool QCRDatabarDecoder::AddInsideCharacters(const PreparedRunList& input, const OnedUnit& left, const OnedUnit& right) {
  const RunRange first = CharacterBeside(left, RunDirection::Forward);
  const RunRange second = CharacterBeside(right, RunDirection::Backward);
  if (first.last + 1 != second.first) return false;
  if (!AddLineUnit(input, first, kLeftInside, kStopSide) || !AddLineUnit(input, second, kRightInside, kStopSide)) {
    return false;
  }
  m_zoneUnits.fragment.push_back(right.m_nIndex);
  return true;
}

OnedResult QCRDatabarDecoder::DecodeArea(bool reversed) {
  constexpr ModuleHeights kHeights{.shortForm = 13, .tallForm = 33};
  constexpr int kRowModules = 95;
  const auto merge = [this] { MergeFragments(m_search.entries[kStartEntry], m_search.entries[kStopEntry]); };
  LayRows(reversed);
  StartRowLoop(reversed, GuardSides::Both);
  merge();
  if (IsStopRequested()) return nullptr;
  if (!MergeFurtherRows(merge)) {
    RecheckGuardUnits();
    if (!IsFragmentShapeValid()) RefineFragmentUnits();
  }
  if (IsStopRequested() || !IsFragmentShapeValid()) return nullptr;

  MeasureSymbolWidth();
  auto text = DecodeFragmentText();
  if (!text || StraysFromRowCentres(text->moduleCounts)) return nullptr;
  const ZoneCorners corners = FitZoneToBars(reversed, false);
  if (HasFormat(BF_GS1_DATABAR_OMNIDIRECTIONAL)) {
    // Not the fitted left side against 25 of the area's modules: a slant shears that side, blur inflates the area's
    // module and grain stops the fit short, and each of these takes a tall symbol for a short one or the reverse. The
    // bars' own length against the finders' module, one of the two heights the symbol can have, tells them apart.
    // Longer bars only ever tell for the tall form, so the walk along the finders' ink, the costlier measure, is
    // taken only where the symbol looks short without it.
    const ForeshorteningRange view = BarForeshortening(corners);
    const double rowsSpan = FinderRowsSpan();
    if (IsShortForm(kHeights, kRowModules, corners, view, rowsSpan) &&
        IsShortForm(kHeights, kRowModules, corners, view, std::max(rowsSpan, FinderBarsLength(corners)))) {
      mBarcodeFormat = BF_GS1_DATABAR_TRUNCATED;
    }
  }
  if (mBarcodeFormat == BF_GS1_DATABAR_OMNIDIRECTIONAL && !FillsArea(corners)) return nullptr;
  return BuildAreaResult(std::move(*text), corners, reversed);
}

void QCRDatabarDecoder::StartRowLoop(bool reversed, GuardSides sides) {
  constexpr int kFirstRows = 3;
  AlignRowGuards(reversed);
  MoveIncompleteRowsToEnd();
  m_rows.cursor = -1;
  for (int i = 0; i < kFirstRows; ++i) NextRow();
  // The guard alignment measured the line between the finders, which would scale the ink spread of a whole row too
  // far. The halves of a stacked symbol keep the width that their alignment gave them.
  if (sides == GuardSides::Both) MeasureDataBarRowSpan();
  MergeGuardsOverRows(sides);
}

// The module comes from the finders' stretch where enough rows show it, and is at most the fitted row's share: blur
// merges the narrow elements and so inflates the area's module size, which the length of a row gives away. But the
// fitted row ends on the located area's sides, which can take in print or a desk beyond the symbol's ends; its share
// alone stands in for the finders only in a view whose scale changes over the symbol, where the area's module holds at
// one place only and the rows' length gives the mean module that matches the bars' mean length. The height is the
// length of the bars, which a slanted view shears but does not shorten. Of the two heights the symbol can have, the
// one is taken that asks a foreshortening nearest to `view`.
bool QCRDatabarDecoder::IsShortForm(ModuleHeights heights, int rowModules, const ZoneCorners& corners,
                                    ForeshorteningRange view, double minBarLength) const {
  const double rowLength = 0.5 * (corners[0].DistanceTo(corners[1]) + corners[3].DistanceTo(corners[2]));
  const double barLength = std::max(BarLength(corners), minBarLength);
  const bool isForeshortened = view.low < 1 || view.high > 1;
  const double rowModule = rowLength / rowModules;
  const double moduleSize =
      std::min(FinderModuleSize().value_or(isForeshortened ? rowModule : AreaModuleSize()), rowModule);
  if (moduleSize <= 0 || barLength <= 0) return false;
  const double modules = barLength / moduleSize;
  const auto distance = [&view, modules](double height) {
    const double factor = std::log(modules / height);
    return std::max({std::log(view.low) - factor, factor - std::log(view.high), 0.0});
  };
  const double shortDistance = distance(heights.shortForm), tallDistance = distance(heights.tallForm);
  if (shortDistance != tallDistance) return shortDistance < tallDistance;
  // Both fit, or neither does: the one that asks the lesser foreshortening. The range bounds how steep the view may
  // be, not how steep it is; a view that makes the bars of one form look as long as those of the other, two and a half
  // times longer or shorter at the least and so some 67 degrees off square, is far rarer than one nearly square.
  return std::abs(std::log(modules / heights.shortForm)) < std::abs(std::log(modules / heights.tallForm));
}

// The area's module can miss the symbol's either way: blur that merges the narrow elements makes it larger, bars that
// grain splits smaller. Where enough rows show both finders, the stretch from the start of the left one to the end of
// the right one, two finders and the two characters between them, gives the module; none otherwise.
std::optional<double> QCRDatabarDecoder::FinderModuleSize() const {
  constexpr size_t kMinRows = 3;
  std::vector<double> modules;
  for (const RowFinders& row : RowsWithBothFinders())
    modules.push_back(row.leftStart.DistanceTo(row.rightEnd) / kFinderStretchModules);
  if (modules.size() < kMinRows) return std::nullopt;
  return UpperMedian(std::move(modules));
}

// The located area's sides need not follow the bars: print beyond the symbol's ends can lean them far more than the
// bars do. Where enough rows show both finders, the bars' own slant is taken from where the finders lie from row to
// row, and the length is the height between the fitted top and bottom along that slant; else the sides' length.
double QCRDatabarDecoder::BarLength(const ZoneCorners& corners) const {
  constexpr size_t kMinRows = 3;
  const double sides = 0.5 * (corners[0].DistanceTo(corners[3]) + corners[1].DistanceTo(corners[2]));
  std::vector<double> heights, leftMiddles, rightMiddles;
  for (const RowFinders& row : RowsWithBothFinders()) {
    heights.push_back(row.height);
    leftMiddles.push_back(Middle(row.leftStart, row.leftEnd).x);
    rightMiddles.push_back(Middle(row.rightStart, row.rightEnd).x);
  }
  if (heights.size() < kMinRows || std::ranges::min(heights) == std::ranges::max(heights)) return sides;
  const QV_LineSegmentEnhanced top(corners[0], corners[1]), bottom(corners[3], corners[2]);
  const double height =
      0.25 * (double{top.CalcAbsDistanceToPoint(corners[3])} + top.CalcAbsDistanceToPoint(corners[2]) +
              bottom.CalcAbsDistanceToPoint(corners[0]) + bottom.CalcAbsDistanceToPoint(corners[1]));
  const double slant = 0.5 * (MedianSlope(heights, leftMiddles) + MedianSlope(heights, rightMiddles));
  return height > 0 ? height * std::hypot(1.0, slant) : sides;
}

// A label seen at a slant looks shorter across the axis it turns about, and there its scale changes fastest: the
// bars differ in length along a row when it turns about an axis along the bars, the rows differ in length when it
// turns about one along the rows. With r the ratio of the two rates per pixel, the bars look longer against the rows by
// a factor between 1 and sqrt(r), at most 3. Exactly 1 when the scale hardly changes over the symbol.
ForeshorteningRange QCRDatabarDecoder::BarForeshortening(const ZoneCorners& corners) const {
  constexpr double kMinScaleChange = 0.1;  // over the symbol; below it whole pixels blur the rates
  constexpr double kMaxFactor = 3;
  std::optional<ScaleRates> rates = ViewedScaleRates();
  if (!rates) rates = RowScaleRates(corners);
  if (!rates || std::max(rates->alongRows, rates->alongBars) < kMinScaleChange) return {};
  // Bars that look f times longer take a slant that changes the scale along the rows by f times the least change
  // that counts, or more: just above that change the view is hardly slanted, however small the rate along the bars.
  const double steepest = std::max(std::min(rates->alongRows / kMinScaleChange, kMaxFactor), 1.0);
  if (rates->alongBars <= 0) return {1, steepest};
  // The rates per pixel.
  const double ratio = (rates->alongRows / rates->rowLength) / (rates->alongBars / rates->barLength);
  const double bound = std::clamp(std::sqrt(ratio), 1 / kMaxFactor, kMaxFactor);
  return bound > 1 ? ForeshorteningRange{1, std::min(bound, steepest)} : ForeshorteningRange{bound, 1};
}

// Each character is scaled to its own module count, so runs that a pixel too many or too few shifts in a tiny symbol
// can round to another character, and once in 79 the check value passes. The rows tell such a reading apart: where
// counts were bent to a wrong character, the element centres that the decoded widths place lie most of a module off
// those of the runs on a typical row, while on right readings pixel steps and blur keep them within half a module.
bool QCRDatabarDecoder::StraysFromRowCentres(std::span<const int> widths) const {
  if (!HasFormat(BF_GS1_DATABAR_OMNIDIRECTIONAL | BF_GS1_DATABAR_TRUNCATED)) return false;
  std::vector<double> rowOffsets;
  for (const RowRef& row : m_rows.byPosition) {
    const auto finders = BothFindersOf(*row, true);
    if (!finders) continue;
    const RunRange symbol{finders->left->m_nFirstRun - kDataBarCharacterElements,
                          finders->right->m_nLastRun + kDataBarCharacterElements};
    if (const std::optional<double> offset = CentresOffModules(*row, symbol, widths)) rowOffsets.push_back(*offset);
  }
  return !rowOffsets.empty() && UpperMedian(std::move(rowOffsets)) > kMostCentreOffModules;
}

std::optional<double> QCRDatabarDecoder::CentresOffModules(const QCROnedRowDecoder& row, RunRange elements,
                                                           std::span<const int> widths) {
  if (!row.HasRuns(elements) || elements.Count() != std::ssize(widths)) return std::nullopt;
  // Along the row from its first element, whichever way the row runs across the image.
  const std::vector<OnedRun>& runs = row.m_vecRuns;
  const QVPoint origin = runs[elements.first].startPoint;
  std::vector<double> centres;
  for (int i = elements.first; i <= elements.last; ++i)
    centres.push_back(0.5 * (double{runs[i].startPoint.DistanceTo(origin)} + runs[i].endPoint.DistanceTo(origin)));
  const std::optional<CentreFit> fit = FitElementCentres(centres, widths);
  if (!fit) return std::nullopt;
  return fit->mostOffModules;
}

// From the outline the area had before its perspective was corrected: edges 0 and 2 run along the rows.
std::optional<QCRDatabarDecoder::ScaleRates> QCRDatabarDecoder::ViewedScaleRates() const {
  const QCR_CodeArea* area = ResultArea();
  if (!area || !area->viewedVertices) return std::nullopt;
  const QuadPoints& v = *area->viewedVertices;
  std::array<double, 4> edges{};
  for (int i = 0; i < 4; ++i) edges[i] = v[i].DistanceTo(v[(i + 1) % 4]);
  if (std::ranges::min(edges) <= 0) return std::nullopt;
  return ScaleRates{.alongRows = std::abs(std::log(edges[1] / edges[3])),
                    .alongBars = std::abs(std::log(edges[0] / edges[2])),
                    .rowLength = 0.5 * (edges[0] + edges[2]),
                    .barLength = 0.5 * (edges[1] + edges[3])};
}

// The two finders of a row that read both with the two characters between them: exactly their runs, or, where grain
// split a bar and so added runs, at least as many. None where a row took another pattern for one of them.
std::optional<QCRDatabarDecoder::FinderPair> QCRDatabarDecoder::BothFindersOf(const QCROnedRowDecoder& row,
                                                                              bool exactly) const {
  if (!row.HasBothGuards()) return std::nullopt;
  const OnedUnit &left = Unit(row.m_nStartGuardUnit), &right = Unit(row.m_nStopGuardUnit);
  if (!row.HasRunsOf(left) || !row.HasRunsOf(right)) return std::nullopt;
  const int between = right.m_nFirstRun - left.m_nLastRun - 1;
  constexpr int kCharacterRuns = 2 * kDataBarCharacterElements;
  if (exactly ? between != kCharacterRuns : between < kCharacterRuns) return std::nullopt;
  return FinderPair{&left, &right};
}

std::vector<QCRDatabarDecoder::RowFinders> QCRDatabarDecoder::RowsWithBothFinders() const {
  std::vector<RowFinders> found;
  for (const RowRef& row : m_rows.byPosition) {
    const auto finders = BothFindersOf(*row, true);
    if (!finders) continue;
    const OnedUnit &left = *finders->left, &right = *finders->right;
    const std::vector<OnedRun>& runs = row->m_vecRuns;
    found.push_back({.height = RowHeight(*row),
                     .leftStart = runs[left.m_nFirstRun].startPoint,
                     .leftEnd = runs[left.m_nLastRun].endPoint,
                     .rightStart = runs[right.m_nFirstRun].startPoint,
                     .rightEnd = runs[right.m_nLastRun].endPoint});
  }
  return found;
}

// How far apart, across the rows, the outermost rows lie on which both finders were read with at least the two
// characters between them; grain that splits a bar adds runs there. The bars reach at least that far, even where
// grain stopped the fit of their ends short of it. 0 without two such rows.
double QCRDatabarDecoder::FinderRowsSpan() const {
  std::optional<std::pair<double, double>> span;
  for (const RowRef& row : m_rows.byPosition) {
    if (!BothFindersOf(*row, false)) continue;
    const double height = RowHeight(*row);
    span = span ? std::pair{std::min(span->first, height), std::max(span->second, height)} : std::pair{height, height};
  }
  return span ? span->second - span->first : 0;
}

// How long the finders' wide bars run, followed along the ink from the rows that show both finders, the median of
// them. Blur and grain that merge or split the narrow elements change a row's profile well before the bars end, and
// so stop the fit of the bars' ends short; a bar three modules wide or more keeps its ink to its ends. A finder's bar
// is that wide in most finders, its other one a single module. The ink and the fit find the same ends within a module
// or so; only where the ink runs half as far again as the fitted bars did the fit stop short. 0 otherwise, and without
// such a bar.
double QCRDatabarDecoder::FinderBarsLength(const ZoneCorners& corners) const {
  constexpr double kMinBarModules = 2.5;  // of a bar three modules wide, against blur that thins it
  constexpr double kMinLengthOverFit = 1.5;
  const QVMatrix& image = m_inputs.binaryImage;
  std::vector<double> lengths;
  for (const RowRef& row : m_rows.byPosition) {
    const auto finders = BothFindersOf(*row, true);
    if (!finders) continue;
    const OnedUnit &left = *finders->left, &right = *finders->right;
    const std::vector<OnedRun>& runs = row->m_vecRuns;
    const double module =
        runs[left.m_nFirstRun].startPoint.DistanceTo(runs[right.m_nLastRun].endPoint) / kFinderStretchModules;
    for (const OnedUnit* finder : {&left, &right}) {
      for (int i = finder->m_nFirstRun; i <= finder->m_nLastRun; ++i) {
        if (IsBarRun(runs[i]) && runs[i].length >= kMinBarModules * module)
          lengths.push_back(InkColumnLength(image, runs[i].startPoint, runs[i].endPoint));
      }
    }
  }
  if (lengths.empty()) return 0;
  const double length = UpperMedian(std::move(lengths));
  return length >= kMinLengthOverFit * BarLength(corners) ? length : 0;
}

// From a bar's run on a level row, up and down for as long as ink lies within the bar's span, which follows the ink's
// middle where the bar leans; a span that merges with a neighbour keeps the bar's own middle and width.
double QCRDatabarDecoder::InkColumnLength(const QVMatrix& image, QVPoint start, QVPoint end) {
  const int width = std::abs(end.x - start.x) + 1;
  const int row = (start.y + end.y) / 2;
  const auto follow = [&](int dy) {
    int low = std::min(start.x, end.x), high = std::max(start.x, end.x), y = row;
    while (image.isValidPoint(0, y + dy)) {
      int first = -1, last = -1;
      for (int x = std::max(low, 0); x <= std::min(high, image.GetCols() - 1); ++x) {
        if (!image.IsInk({x, y + dy})) continue;
        if (first < 0) first = x;
        last = x;
      }
      if (first < 0) break;
      y += dy;
      // The whole ink run about the middle of what was found, or about its first pixel where the middle is paper.
      const int middle = (first + last) / 2;
      int runStart = image.IsInk({middle, y}) ? middle : first, runEnd = runStart;
      while (image.IsInk({runStart - 1, y})) --runStart;
      while (image.IsInk({runEnd + 1, y})) ++runEnd;
      if (runEnd - runStart + 1 <= width + width / 2) {
        low = runStart;
        high = runEnd;
      } else {
        low = middle - width / 2;
        high = low + width - 1;
      }
    }
    return QVPoint{(low + high) / 2, y};
  };
  return follow(-1).DistanceTo(follow(1));
}

// From the rows: the finders' widths along each row, the rows' lengths across them.
std::optional<QCRDatabarDecoder::ScaleRates> QCRDatabarDecoder::RowScaleRates(const ZoneCorners& corners) const {
  constexpr size_t kMinRows = 3;
  std::vector<double> rowRates, heights, lengths;
  for (const RowFinders& row : RowsWithBothFinders()) {
    const QVPoint a = row.leftStart, b = row.leftEnd, c = row.rightStart, d = row.rightEnd;
    const double spacing = Middle(a, b).DistanceTo(Middle(c, d));
    const double leftWidth = a.DistanceTo(b), rightWidth = c.DistanceTo(d), length = a.DistanceTo(d);
    if (spacing <= 0 || leftWidth <= 0 || rightWidth <= 0) continue;
    rowRates.push_back(std::log(rightWidth / leftWidth) / spacing);
    heights.push_back(row.height);
    lengths.push_back(std::log(length));
  }
  if (rowRates.size() < kMinRows) return std::nullopt;

  const QVPoint along = corners[1] - corners[0], across = corners[3] - corners[0];
  const double sides = corners[0].DistanceTo(corners[1]) * corners[0].DistanceTo(corners[3]);
  if (sides <= 0) return std::nullopt;
  // The rows lie level; a step between them runs 1 / sin of the shear along the bars.
  const double shear =
      std::abs(static_cast<double>(along.x) * across.y - static_cast<double>(along.y) * across.x) / sides;
  const double rowLength = 0.5 * (corners[0].DistanceTo(corners[1]) + corners[3].DistanceTo(corners[2]));
  const double barLength = 0.5 * (corners[0].DistanceTo(corners[3]) + corners[1].DistanceTo(corners[2]));
  if (rowLength <= 0 || barLength <= 0) return std::nullopt;
  return ScaleRates{.alongRows = std::abs(UpperMedian(std::move(rowRates))) * rowLength,
                    .alongBars = std::abs(MedianSlope(heights, lengths)) * shear * barLength,
                    .rowLength = rowLength,
                    .barLength = barLength};
}

bool QCRDatabarDecoder::FillsArea(const ZoneCorners& corners) const {
  constexpr int kMaxFullRowsOutside = 2;
  constexpr double kMaxEmptyShare = 0.4;
  const auto [lowest, highest] = std::ranges::minmax(corners, {}, &QVPoint::y);
  // A band wholly off the image keeps the row on its nearer edge inside.
  const int low = std::min(lowest.y, RowImage().GetRows() - 1), high = std::max(highest.y, 0);
  int full = 0, empty = 0;
  for (const RowRef& row : m_rows.all) {
    if (row->m_nRowPos >= low && row->m_nRowPos <= high) continue;
    // A row without a finder is empty, even where its ends were predicted from other rows: the other rows of a
    // stacked symbol of another kind show none, and a row of such a symbol can pass the checksum on its own.
    full += row->HasBothGuards();
    empty += row->m_nStartGuardUnit == -1 && row->m_nStopGuardUnit == -1;
  }
  return full <= kMaxFullRowsOutside && empty <= kMaxEmptyShare * m_rows.all.size();
}

OnedResult QCRDatabarDecoder::BuildAreaResult(FragmentText text, const ZoneCorners& corners, bool reversed) {
  const QCR_CodeArea* area = ResultArea();
  if (!area) return nullptr;
  const OnedResult result = MakeResult(std::move(text), MathUtils::round(AreaModuleSize()), area->imageWidth);
  for (const QVPoint corner : corners) result->points.emplace_back(corner);
  result->angle = ReadingAngle(area->angle, reversed);
  result->confidence = std::min(result->confidence, 100);
  result->reversed = reversed;
  if (m_nonStandard.enabled) result->format = BF_NONSTANDARD_BARCODE;
  return result;
}

int QCRDatabarDecoder::GetUnitBoundary(const SearchEntry& entry, const QCROnedRowDecoder& row) const {
  if (!row.HasBothGuards()) return -1;
  const OnedUnit& finder = Unit(row.GuardUnit(entry.nEntry <= kLeftOfMiddleEntry ? kStartSide : kStopSide));
  return entry.GrowsForward() ? finder.m_nLastRun + 1 : finder.m_nFirstRun - 1;
}

// The outside characters lie beyond the row's window, but must leave room for the guard.
std::optional<int> QCRDatabarDecoder::CheckRunWindow(RunDirection direction, const QCROnedRowDecoder& row, int start,
                                                     int count) const {
  const bool forward = direction == RunDirection::Forward;
  const int end = forward ? start + count - 1 : start - count + 1;
  if (count <= 1 || (forward ? end >= row.RunCount() - 1 : end <= 1)) return std::nullopt;
  return end;
}

void QCRDatabarDecoder::MergeFragments(SearchEntry& left, SearchEntry& right) {
  if (left.nUnit == -1 && right.nUnit == -1) return;
  const auto beside = [this](SearchEntry finder, RunDirection direction, int entry) {
    if (m_search.mergedGuard[entry] != -1) return SearchEntry{};
    finder.nDirection = direction;
    finder.nEntry = entry;
    return finder;
  };
  MergeCharacterPairOverRows(beside(left, RunDirection::Forward, kLeftOfMiddleEntry),
                             beside(right, RunDirection::Backward, kRightOfMiddleEntry));
  MergeCharacterPairOverRows(beside(left, RunDirection::Backward, kStartEntry),
                             beside(right, RunDirection::Forward, kStopEntry));

  constexpr int kUnitsPerHalf = kOmniUnitCount / 2;
  if (mBarcodeFormat == BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL && FragmentSize() > kUnitsPerHalf) {
    DropUnmatchedFirstUnit();
    DropUnmatchedLastUnit();
  }
}

void QCRDatabarDecoder::MergeCharacterPairOverRows(const SearchEntry& left, const SearchEntry& right) {
  std::vector<RowMatch> leftMatches, rightMatches;
  for (int i = 0; i < std::ssize(m_rows.visited); ++i) {
    QCROnedRowDecoder& row = *m_rows.visited[i];
    const auto liesBeyondRow = [&](const SearchEntry& entry) {
      return entry.nUnit != -1 && Unit(entry.nUnit).Best().m_nLastElement >= row.RunCount();
    };
    if (liesBeyondRow(left) || liesBeyondRow(right)) continue;
    const int leftUnit = FindCharacterOnRow(left, row), rightUnit = FindCharacterOnRow(right, row);
    if (leftUnit != -1) leftMatches.push_back({i, leftUnit});
    if (rightUnit != -1 && rightUnit != leftUnit) rightMatches.push_back({i, rightUnit});
  }

  const int leftMerged = MergeGuardAcrossRows(left, leftMatches);
  const int rightMerged = MergeGuardAcrossRows(right, rightMatches);
  if (leftMerged > 0) {
    m_search.mergedGuard[left.nEntry] = leftMerged;
    if (left.nEntry == kStartEntry) DropUnmatchedFirstUnit();
  }
  if (rightMerged > 0) {
    m_search.mergedGuard[right.nEntry] = rightMerged;
    if (right.nEntry == kStopEntry) DropUnmatchedLastUnit();
  }
}

int QCRDatabarDecoder::FindCharacterOnRow(const SearchEntry& entry, QCROnedRowDecoder& row) {
  if (entry.nUnit == -1) return -1;
  int& known = row.m_nEntrySearch[entry.nEntry];
  if (known != kNotSearched) return known;
  const int found = ResearchGuardInWindow(entry, row, kDataBarCharacterElements);
  if (found != -1) known = found;
  return found;
}

// Where no two rows agree on a character, the best reading of a single row has to do. Only a reading of some
// standing is placed in the symbol, and then with the score that placement asks for.
bool QCRDatabarDecoder::RefineFragmentUnits() {
  constexpr int kMinSearchedScore = 30;
  for (int entry = 0; entry < kSearchEntryCount; ++entry) {
    if (m_search.mergedGuard[entry] != -1) continue;
    const OnedUnit* best = nullptr;
    // The row that read it: the unit itself knows its row only when it was read after the row's own search.
    const QCROnedRowDecoder* bestRow = nullptr;
    for (const RowRef& row : m_rows.visited) {
      const int unit = row->m_nEntrySearch[entry];
      if (unit < 0 || (best && Unit(unit).m_nScore <= best->m_nScore)) continue;
      best = &Unit(unit);
      bestRow = row.get();
    }
    // A reading whose runs the row does not hold cannot be put on the row's scale.
    if (!best || !bestRow->HasRunsOf(*best)) continue;

    OnedUnit& copy = AppendUnit(*best);
    copy.m_nFirstRun = bestRow->StartOf(*best);
    copy.m_nLastRun = bestRow->EndOf(*best) - 1;
    if (copy.m_nScore < kMinSearchedScore) continue;
    if (copy.m_nScore < kMinPlacedUnitScore) copy.m_nScore = kAcceptedUnitScore;
    ResearchGuardUnits({&copy.m_nIndex, 1});
  }
  return true;
}

}  // namespace quorvex::qcr
