#include "symbology/databar/expanded_stacked_decoder.h"

#include <algorithm>
#include "codemodel/reading_angle.h"
#include "symbology/databar/fragment_decoders.h"

namespace quorvex::qcr {
namespace {

int RowY(const QCROnedRowDecoder& row) { return MidPoint(row.m_ptLine[kStartSide], row.m_ptLine[kStopSide]).y; }

bool Encloses(const RowList& outer, const RowList& inner) {
  return !outer.empty() && !inner.empty() && outer.front()->m_nRowPos < inner.front()->m_nRowPos &&
         inner.back()->m_nRowPos < outer.back()->m_nRowPos;
}

}  // namespace

OnedResult QCRDataBarExpandedStackedDecoder::DecodeArea(bool reversed) {
  if (OnedResult result = DecodeInDirection(reversed)) return result;
  // Rows with a single finder look alike from either side, so only their order tells which way up the symbol is.
  constexpr size_t kMinRows = 3;
  const ExpandedRowGroups turned = GroupRowsByFinders(m_rows.byPosition, !reversed);
  const bool isTurned = turned.firstRowStopValue == 0 && turned.groups.size() >= kMinRows &&
                        turned.groups.size() > GroupRowsByFinders(m_rows.byPosition, reversed).groups.size();
  if (!isTurned || IsStopRequested()) return nullptr;
  FinishSymbolRow();  // drops what the first attempt left in the fragment
  return DecodeInDirection(!reversed);
}

OnedResult QCRDataBarExpandedStackedDecoder::DecodeInDirection(bool reversed) {
  LayRows(reversed);
  const RowList innerRows = WithoutOuterRows(m_rows.byPosition);
  ExpandedRowGroups rowGroups = GroupRowsByFinders(innerRows, reversed);
  auto layout = DetermineRowLayout(rowGroups);
  if (!layout && innerRows.size() < m_rows.byPosition.size()) {
    // With nine symbol rows or more, the outer scan rows are all that the first and the last of them get.
    rowGroups = GroupRowsByFinders(m_rows.byPosition, reversed);
    layout = DetermineRowLayout(rowGroups);
  }
  if (!layout || layout->rows < 2) return nullptr;
  m_layout = *layout;
  m_findersInFirstRow = m_layout.findersPerRow;
  m_rowGroups = std::move(rowGroups.groups);
  RelayReversedRows(reversed);

  for (int index = 0; index < m_layout.rows; ++index) {
    if (!DecodeSymbolRow(index, reversed)) return nullptr;
  }
  JoinSymbolRows();
  CheckFragmentLayout();
  if (!IsFragmentShapeValid()) return nullptr;

  m_rows.all = m_rowGroups.front();
  MeasureSymbolWidth();
  return BuildZoneResult(reversed);
}

void QCRDataBarExpandedStackedDecoder::BeginMeasuredRows() {
  ResetDecodeState(false);
  SetFormat(BF_GS1_DATABAR_EXPANDED_STACKED);
}

std::vector<int> QCRDataBarExpandedStackedDecoder::ReadMeasuredRow(std::span<const OnedRun> runs, int lineWidth) {
  m_zoneUnits.fragment.clear();
  GuardLayout layout;
  QCRDatabarExpandedDecoder::DecodeZone({.runs = runs, .lineWidth = lineWidth, .format = mBarcodeFormat}, layout);
  return m_zoneUnits.fragment;
}

std::pair<int, int> QCRDataBarExpandedStackedDecoder::OuterFinderValues(std::span<const int> units) const {
  std::pair<int, int> values{-1, -1};
  for (const int unit : units) {
    const int value = Unit(unit).Best().m_nFinderValue;
    if (value < 0) continue;
    if (values.first < 0) values.first = value;
    values.second = value;
  }
  return values;
}

OnedResult QCRDataBarExpandedStackedDecoder::ResolveMeasuredRows(std::vector<int> units) {
  m_zoneUnits.fragment = std::move(units);
  CheckFragmentLayout();
  // Kept: the chain passes the same shape check as a scanned symbol before its text is built, so that a character
  // that matched no place in the finder sequence is refused here rather than left to the text resolution.
  return IsFragmentShapeValid() ? ResolveMeasuredFragment() : nullptr;
}

// Scans the rows that are printed from right to left again, in their own direction.
void QCRDataBarExpandedStackedDecoder::RelayReversedRows(bool reversed) {
  const int last = m_layout.rows - 1;
  const bool lastIsAligned = m_layout.findersInLastRow % 2 == 0 && StartAlike(m_rowGroups[last], m_rowGroups[last - 1]);
  for (int index = 0; index <= last; ++index) {
    if (!m_layout.IsReversed(index) && !(index == last && lastIsAligned)) continue;
    m_rows.planned.clear();
    for (const RowRef& row : m_rowGroups[index]) m_rows.planned.push_back(row->m_nRowPos);
    PrepareRowDecoding(!reversed);
    m_rowGroups[index] = m_rows.byPosition;
  }
}

bool QCRDataBarExpandedStackedDecoder::DecodeSymbolRow(int index, bool reversed) {
  const bool isLast = index == m_layout.rows - 1;
  RowList& group = m_rowGroups[index];
  if (isLast && Encloses(group, m_rowGroups[index - 1])) return false;
  m_findersInRow = isLast ? m_layout.findersInLastRow : m_layout.findersPerRow;
  if (m_findersInRow > 1) {
    std::erase_if(group, [this](const RowRef& row) {
      return row->HasBothGuards() &&
             Unit(row->m_nStartGuardUnit).Best().m_nFinderValue == Unit(row->m_nStopGuardUnit).Best().m_nFinderValue;
    });
  }
  if (group.empty()) return false;

  ResetSearchEntries();
  m_rows.all = group;
  AlignRowGuards(reversed);
  MoveIncompleteRowsToEnd();
  std::erase_if(m_rows.all, [](const RowRef& row) { return !row->HasBothGuards(); });
  DecodeRows(reversed);
  if (!isLast && FragmentSize() < kExpandedUnitsPerFinder * m_findersInRow) return false;
  VoteRowResults();
  if (IsStopRequested()) return false;
  // The module matrix is as wide as the first row that was read: its finders, and the gaps where one was not seen.
  if (index == 0) {
    m_findersInFirstRow = static_cast<int>(std::ranges::count_if(m_zoneUnits.fragment, [this](int unit) {
      return IsFinderUnit(Unit(unit)) || Unit(unit).m_nKind == UnitKind::Gap;
    }));
  }
  FinishSymbolRow();
  return true;
}

GuardPair QCRDataBarExpandedStackedDecoder::MergeGuardsOverRows(GuardSides sides) {
  constexpr int kFirstRows = 5;
  GuardPair merged = QCRDataBarDecoderBase::MergeGuardsOverRows(sides);
  if (m_findersInRow == 1) merged.stop = merged.start;
  const int reach = OuterCharacterReach(merged);
  if (reach <= 0) return merged;
  for (int i = m_rows.cursor < kFirstRows ? 0 : m_rows.cursor + 1; i < std::ssize(m_rows.visited); ++i) {
    RescaleAroundFinders(*m_rows.visited[i], reach);
  }
  return merged;
}

// The pixels that a character and a guard take outside each of the outermost finders; 0 when unknown.
int QCRDataBarExpandedStackedDecoder::OuterCharacterReach(GuardPair finders) const {
  // By the number of finders, as a share of the distance from the start of the first to the end of the last.
  constexpr float kShares[] = {0, 1.2f, 0.3f, 0.2f, 0.12f, 0.09f, 0.07f, 0.06f, 0.05f, 0.045f, 0.04f, 0.035f};
  if (finders.start == -1 || finders.stop == -1 || m_findersInRow >= std::ssize(kShares)) return 0;
  for (const RowRef& row : m_rows.visited) {
    if (!row->HasBothGuards()) continue;
    const OnedUnit &first = Unit(row->m_nStartGuardUnit), &last = Unit(row->m_nStopGuardUnit);
    if (first.Best().m_nRow != Unit(finders.start).Best().m_nRow || !row->HasRunsOf(first)) continue;
    if (last.Best().m_nRow != Unit(finders.stop).Best().m_nRow || !row->HasRunsOf(last)) continue;
    const int distance = row->m_vecRuns[last.m_nLastRun].endPoint.x - row->m_vecRuns[first.m_nFirstRun].startPoint.x;
    return std::abs(MathUtils::round(distance * kShares[m_findersInRow]));
  }
  return 0;
}

// Maps `reach` pixels outside each outermost finder onto the ends of the row scale, and opens them to the search.
void QCRDataBarExpandedStackedDecoder::RescaleAroundFinders(QCROnedRowDecoder& row, int reach) {
  std::vector<OnedRun>& runs = row.m_vecRuns;
  const auto x = [&](int run) { return runs[run].startPoint.x; };
  const auto scaled = [&](int run, int range) { return MathUtils::round(1.0 * runs[run].length * range / reach); };
  RunRange window{0, row.RunCount() - 1};

  if (row.m_nStartGuardUnit != -1 && row.HasRunsOf(Unit(row.m_nStartGuardUnit))) {
    const int finder = Unit(row.m_nStartGuardUnit).m_nFirstRun;
    window.first = std::max(0, finder - kDataBarCharacterElements);
    while (window.first > 0 && x(finder) - x(window.first) < reach) --window.first;
    for (int run = finder - 1, start = m_nRowBandStart - 1; run >= window.first; --run) {
      runs[run].normalizedLength = scaled(run, m_nRowBandStart);
      runs[run].normalizedStart = start = std::max(0, start - runs[run].normalizedLength);
    }
  }
  if (row.m_nStopGuardUnit != -1 && row.HasRunsOf(Unit(row.m_nStopGuardUnit))) {
    const int finder = Unit(row.m_nStopGuardUnit).m_nLastRun;
    window.last = std::min(window.last, finder + kDataBarCharacterElements);
    while (window.last < row.RunCount() - 1 && x(window.last) - x(finder) < reach) ++window.last;
    for (int run = finder + 1, start = m_nRowBandEnd + 1; run <= window.last; ++run) {
      runs[run].normalizedLength = scaled(run, kRowScale - m_nRowBandEnd);
      runs[run].normalizedStart = start;
      start = NormalizedEnd(runs[run]);
    }
  }

  row.m_vecUnitIndices.clear();
  if (window.last <= window.first) return;
  row.m_vecUnitIndices.push_back(AppendGapUnit(window.first, window.last).m_nIndex);
  for (const RowSide side : {kStartSide, kStopSide}) {
    if (row.GuardUnit(side) != -1) row.InsertUnit(row.GuardUnit(side));
  }
}

ZoneCorners QCRDataBarExpandedStackedDecoder::ProbeRowsBetweenEdges(int, bool reversed, bool) {
  if (!m_inputs.area || m_rowGroups.empty()) return {};
  const RowList &first = m_rowGroups.front(), &last = m_rowGroups.back();
  const int firstY = reversed ? FindLowerEdge(first, reversed) : FindUpperEdge(first, reversed);
  const int lastY = reversed ? FindUpperEdge(last, reversed) : FindLowerEdge(last, reversed);
  int startX = m_inputs.area->GetEdge(3).GetMidPoint().x, stopX = m_inputs.area->GetEdge(1).GetMidPoint().x;
  if ((startX > stopX) != reversed) std::swap(startX, stopX);

  const QV_LineSegmentEnhanced edge = FitFirstEdge({{startX, firstY}, {stopX, firstY}});
  return {edge.Start(), edge.End(), {stopX, lastY}, {startX, lastY}};
}

// The topmost y at which the group's row is seen; 0 when none of its scan rows is complete.
int QCRDataBarExpandedStackedDecoder::FindUpperEdge(const RowList& group, bool reversed) {
  for (size_t i = 0; i < group.size(); ++i) {
    const QCROnedRowDecoder& row = *group[i];
    if (!row.HasBothGuards()) continue;
    // Read forwards, this is the first row of the symbol: its check character and finder 0 must be there.
    const OnedUnit& finder = Unit(row.m_nStartGuardUnit);
    if (!reversed && (finder.Best().m_nRow != 0 || finder.m_nFirstRun < kDataBarCharacterElements)) continue;
    const int y = i > 0 ? FindRowWithSegmentCount(group[i - 1]->m_nRowPos, RowY(row), 1, row.RunCount(), reversed) : 0;
    return y != 0 ? y : RowY(row);
  }
  return 0;
}

int QCRDataBarExpandedStackedDecoder::FindLowerEdge(const RowList& group, bool reversed) {
  for (int i = static_cast<int>(group.size()) - 1; i > 0; --i) {
    const QCROnedRowDecoder& row = *group[i];
    if (!row.HasBothGuards()) continue;
    const bool isLast = i + 1 == std::ssize(group);
    const int y =
        isLast ? 0 : FindRowWithSegmentCount(RowY(row), group[i + 1]->m_nRowPos, -1, row.RunCount(), reversed);
    return y != 0 ? y : RowY(row);
  }
  return 0;
}

// Moves a level line outward for as long as it crosses the same bars, then gives it the slight tilt of the area.
QV_LineSegmentEnhanced QCRDataBarExpandedStackedDecoder::FitFirstEdge(QV_LineSegmentEnhanced edge) const {
  constexpr int kMinSimilarity = 75, kMinTilt = 2, kMaxTilt = 5;
  const int height =
      MathUtils::trunc(m_inputs.area->GetEdge(0).GetMidPoint().DistanceTo(m_inputs.area->GetEdge(2).GetMidPoint()));
  // The search ends once the step falls below this; it is at least one pixel, since a step of none always matches
  // and would never end.
  const int minStep = std::clamp(MathUtils::round(0.05 * height), 1, 2);
  const QV_BinaryImageProbeLine reference(m_inputs.binaryImage, edge);
  for (int step = MathUtils::round(0.4 * height); step >= minStep;) {
    const QV_BinaryImageProbeLine moved(m_inputs.binaryImage, edge.Translated(Direction::Left, step));
    const int similarity = QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(reference.GetSegmentInfoVector(),
                                                                                moved.GetSegmentInfoVector());
    // A line that the image's border keeps where it was has not moved, and counts as a failed step.
    if (similarity >= kMinSimilarity && moved.Start() != edge.Start()) {
      edge = moved;
    } else {
      step /= 2;
    }
  }

  if (edge.GetAngle() != 0) return edge;
  const int tilt = LevelTilt(m_inputs.area->GetEdge(2).GetAngle());
  if (std::abs(tilt) >= kMinTilt && std::abs(tilt) <= kMaxTilt) edge.Rotate(Alignment::Middle, tilt);
  return edge;
}

codec::BitMatrix QCRDataBarExpandedStackedDecoder::BuildRowBitMatrix(std::span<const int> widths) {
  constexpr int kModulesPerFinder = 49;
  constexpr int kElementsPerFinder = 2 * kDataBarCharacterElements + kDataBarFinderElements;
  const int rowElements = kElementsPerFinder * m_findersInFirstRow;
  codec::BitMatrix matrix(kModulesPerFinder * m_findersInFirstRow, m_layout.rows);
  const int widthCount = static_cast<int>(widths.size());
  for (int y = 0; y < m_layout.rows; ++y) {
    // The last row holds what the list has left, however many that is.
    const int first = y * rowElements;
    const int end = y + 1 < m_layout.rows ? first + rowElements : std::max(first, widthCount);
    const bool reversed =
        m_findersInFirstRow % 2 == 0 && y % 2 != 0 && (y + 1 < m_layout.rows || m_layout.findersInLastRow % 2 == 0);
    DrawModuleRow(matrix, y, widths, first, end, reversed);
  }
  return matrix;
}

}  // namespace quorvex::qcr
