// Finds the start and stop guards of one row.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "settings/format_specification.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

// Guards are sought in the outer quarters of a row, and no further in than this many runs.
constexpr int kSearchDivisor = 4;
constexpr int kMaxSearchRuns = 50;

struct SearchRanges {
  RunRange start;
  RunRange stop;

  bool AreSet() const { return start.IsSet() && stop.IsSet(); }
};

SearchRanges GetSearchRanges(const QCROnedRowDecoder& row, uint64_t format) {
  const QCRIFragmentDecoder& family = *row.m_pDecoder->m_inputs.fragmentDecoder;
  return {family.GetGuardSearchRange(row.m_vecRuns, row.Window(), true, format, kSearchDivisor),
          family.GetGuardSearchRange(row.m_vecRuns, row.Window(), false, format, kSearchDivisor)};
}

// Without a zone there are no estimates; the runs are then in tenths of a module, or were measured by a locator.
void AssumeWidths(FragmentState& state, const QCROnedRowDecoder& row, const UnitSearch& search) {
  state.bAllowOneOutlier = search.alternateMatch;
  if (row.m_pDecoder->m_rows.fromWidths) {
    if (state.nNarrowWidth < 1) state.nNarrowWidth = search.defaultModule;
    if (state.nWideWidth < 1) state.nWideWidth = 3 * search.defaultModule;
    return;
  }
  state.bModuleCountScoring = !search.hints.empty();
  state.nNarrowWidth = kTenthsPerModule;
  state.nWideWidth = 25;
  if (state.bModuleCountScoring) {
    state.nModuleWidth = kTenthsPerModule;
  } else {
    state.nWideWidth = MeanOfWideRuns(row.m_vecRuns, state.nWideWidth);
  }
}

FragmentContext MakeSearchContext(const QCROnedRowDecoder& row, const UnitSearch& search, bool secondTable = false) {
  QCROnedDecoderBase& decoder = *row.m_pDecoder;
  FragmentContext context = decoder.MakeRowContext(row, decoder.m_zoneUnits.patternTables[secondTable ? 1 : 0]);
  context.edges = search.hints;
  context.state.bEdgesReversed = search.hintsReversed && !search.hints.empty();
  if (!decoder.m_inputs.area) AssumeWidths(context.state, row, search);
  return context;
}

bool IsOutsideAreaOf(const QCROnedDecoderBase& decoder, QVPoint point) {
  const int tolerance = MathUtils::trunc(decoder.MeanModuleWidth());
  return decoder.m_inputs.area &&
         decoder.m_inputs.area->CalcPointPositionRelation(point, tolerance) == QuadRelation::Outside;
}

// The runs of a row beyond a guard on its side, and of these the one next to the guard.
std::span<const OnedRun> RunsBeyond(std::span<const OnedRun> runs, const OnedUnit& guard, RowSide side) {
  return side == kStartSide ? runs.first(guard.m_nFirstRun) : runs.subspan(guard.m_nLastRun + 1);
}

const OnedRun& NextToGuard(std::span<const OnedRun> beyond, RowSide side) {
  return side == kStartSide ? beyond.back() : beyond.front();
}

// In pixels: the x distance between the starts of the guard's first and last runs, and the last run's length. Kept for
// the Code 128 quiet-zone fallback too, where the span could be read as from the first run's first pixel to the last
// run's last pixel: on a row laid along x the two are the same, and they part only on a steep row, which this
// fallback meets only when the rows gave no module estimate at all.
int GuardWidth(const QCROnedRowDecoder& row, const OnedUnit& unit) {
  const OnedRun& last = row.m_vecRuns[unit.m_nLastRun];
  return std::abs(last.startPoint.x - row.m_vecRuns[unit.m_nFirstRun].startPoint.x) + last.length - 1;
}

class GuardSearch {
 public:
  GuardSearch(QCROnedRowDecoder& row, const UnitSearch& search)
      : m_row(row),
        m_decoder(*row.m_pDecoder),
        m_search(search),
        m_format(search.format != 0 ? search.format : row.m_nFormat),
        m_context(MakeSearchContext(row, search)) {}

  GuardPair Run() {
    m_ranges = GetSearchRanges(m_row, m_format);
    if (!m_ranges.AreSet()) return {};
    m_ranges.start.last = std::min(m_ranges.start.last, kMaxSearchRuns);
    m_ranges.stop.first = std::max(m_ranges.stop.first, m_ranges.stop.last - kMaxSearchRuns);
    if (m_search.searchStart) SearchSide(kStartSide);
    if (m_search.searchStop) SearchSide(kStopSide);
    if (m_decoder.HasFormat(kDataBarExpandedPair)) ProbeExpandedGuards();
    return m_chosen;
  }

 private:
  void SearchSide(RowSide side) {
    const RunRange range = m_decoder.m_inputs.secondPass ? OuterCharacterRange(side)
                           : side == kStartSide          ? m_ranges.start
                                                         : m_ranges.stop;
    if (!range.IsSet()) return;
    std::vector<int> candidates = side == kStopSide && !m_stopUnits.empty() ? m_stopUnits : FindCandidates(range, side);
    // A list entry of -1 names no unit, whatever the format; it is never a candidate.
    std::erase_if(candidates, [&](int unit) {
      return unit < 0 || MissesClosedEnd(m_decoder.Unit(unit), side) || LacksQuietZone(m_decoder.Unit(unit), side);
    });
    const int choice = Choose(candidates, side);
    m_row.m_nEntrySearch[side == kStartSide ? kStartEntry : kStopEntry] = choice;
    if (choice != -1) Record(choice, side);
  }

  std::vector<int> FindCandidates(RunRange range, RowSide side) {
    std::vector<int> units;
    m_decoder.m_inputs.fragmentDecoder->DecodeFragment(m_context, range, units, m_stopUnits, side == kStartSide,
                                                       m_context.state.bEdgesReversed);
    // A DataBar Expanded start list that begins with -1 found its finder in no usable place. The Expanded fragment
    // decoder lists one finder's index or nothing, so no row reaches this; it is kept for a decoder that marks an
    // unusable finder so.
    if (HasAnyFormat(m_format, kDataBarExpandedPair) && !units.empty() && units.front() == -1) units.clear();
    return side == kStopSide && !m_stopUnits.empty() ? m_stopUnits : units;
  }

  // Where the first or the last character of a symbol without guards lies.
  RunRange OuterCharacterRange(RowSide side) const {
    constexpr int kRuns = 15;
    constexpr uint64_t kEndsWithSpace = kDiscreteFormats | BF_CODE_128 | kEanUpcFormats;
    // Kept: a window of fewer than two runs gives no range on either side. The stop side would otherwise index a run
    // before the first of an empty window.
    if (m_row.Window().Count() < 2) return {};
    const std::vector<OnedRun>& runs = m_row.m_vecRuns;
    RunRange range;
    if (side == kStartSide) {
      range.first = m_row.m_nFirstRun + (IsBarRun(runs[m_row.m_nFirstRun]) ? 0 : 1);
      range.last = range.first + kRuns - 1;
    } else {
      // The quiet zone serves as the gap behind the last character. Codabar, Code 11 and Matrix 2 of 5 characters
      // are discrete, as Code 39's are (and Code 32's, printed with them), so their range too ends on that light, the
      // row's last run; ended a run earlier, or on a bar, a Codabar or Code 11 symbol read without its guards is lost.
      range.last = m_row.m_nLastRun - (HasAnyFormat(m_format, kDiscreteFormats) ? 0 : 1);
      if (IsBarRun(runs[range.last]) == HasAnyFormat(m_format, kEndsWithSpace)) --range.last;
      range.first = range.last - kRuns + 1;
    }
    return m_row.HasRuns(range) ? range : RunRange{};
  }

  bool MissesClosedEnd(const OnedUnit& unit, RowSide side) const {
    if (side == kStartSide ? m_row.m_bStartOpen : m_row.m_bStopOpen) return false;
    const OnedRun& run = m_row.m_vecRuns[side == kStartSide ? unit.m_nFirstRun : unit.m_nLastRun];
    const int inward = side == kStartSide ? 0 : run.length - 1;
    const int x = run.startPoint.x + (m_row.RunsRightToLeft() ? -inward : inward);
    // Kept: an area whose module size was never measured (-1) allows no distance at all rather than a negative one,
    // which no guard would meet: a guard that sits exactly at the closed end stays.
    return std::abs(x - m_row.m_ptLine[side].x) > std::max(m_decoder.AreaModuleSize(), 0.0f);
  }

  bool LacksQuietZone(const OnedUnit& unit, RowSide side) const {
    constexpr uint64_t kNeedsQuietZone = BF_ONED | BF_MATRIX_25 | BF_PHARMACODE_ONE_TRACK;
    const bool measured = m_decoder.m_rows.fromWidths;
    if (!HasAnyFormat(m_format, kNeedsQuietZone) || m_context.state.bModuleCountScoring ||
        (measured && m_format != BF_INDUSTRIAL_25)) {
      return false;
    }
    const auto outside = RunsBeyond(m_row.m_vecRuns, unit, side);
    const auto* specification = m_decoder.FindFormatSpecificationFor(m_format);
    if (!specification || specification->minQuietZoneWidth <= 0) return false;

    const float required = RequiredQuietZone(unit, specification->minQuietZoneWidth);
    // The locator ends measured rows at the quiet zones, so an Industrial 2 of 5 guard with a narrow space and more
    // bars beside it lies among the digits, whose bars spell the guards as well. The runs of such rows lie on no image.
    if (measured) {
      return outside.size() > 1 && NextToGuard(outside, side).length < required;
    }
    int room = 0;
    for (const OnedRun& run : outside) room += run.length;
    // An image that ends at the guard is a tight crop, unless the bars go on beyond the located area. ITF has nothing
    // else to tell a symbol that is cut short.
    if (room <= required) return m_format == BF_ITF && IsCutShortBeyondArea(unit, side, outside.size() > 1);
    // An ITF guard that lies beyond the located area, with light as wide as a quiet zone between it and the area, is
    // print beyond the symbol's quiet zone, whatever light lies on its far side: taking it would put that zone into the
    // symbol and read the digits next to it again. The scan of possible formats reads no digits, and there such a
    // guard is refused only where its own quiet zone is short, so that the formats keep their ranks and the rows each
    // is given.
    const bool beyondQuietZone =
        m_format == BF_ITF && IsCutShortBeyondArea(unit, side, false) && IsPartedFromArea(unit, side, required);
    if (beyondQuietZone && !m_search.weighing) return true;
    const OnedRun& quiet = NextToGuard(outside, side);
    if (quiet.length >= required) return false;
    // What lies outside the located area does not count, unless the guard is such print.
    return beyondQuietZone || !IsOutsideArea(side == kStartSide ? quiet.startPoint : quiet.endPoint);
  }

  // A guard beyond the located area, or one that reaches out of it with more bars behind its quiet run within the
  // image, belongs to a longer pattern than the area holds.
  bool IsCutShortBeyondArea(const OnedUnit& unit, RowSide side, bool barsFollow) const {
    const QVPoint start = m_row.m_vecRuns[unit.m_nFirstRun].startPoint;
    const QVPoint end = m_row.m_vecRuns[unit.m_nLastRun].endPoint;
    const bool innerOutside = IsOutsideArea(side == kStartSide ? end : start);
    return IsOutsideArea(side == kStartSide ? start : end) && (innerOutside || barsFollow);
  }

  // Whether a space of at least `required` pixels lies between the guard and the located area, up to the first run
  // that reaches into the area.
  bool IsPartedFromArea(const OnedUnit& unit, RowSide side, float required) const {
    const std::vector<OnedRun>& runs = m_row.m_vecRuns;
    const int step = side == kStartSide ? 1 : -1;
    for (int i = side == kStartSide ? unit.m_nLastRun + 1 : unit.m_nFirstRun - 1;
         i >= 0 && i < static_cast<int>(runs.size()); i += step) {
      const OnedRun& run = runs[i];
      if (!IsBarRun(run) && run.length >= required) return true;
      if (!IsOutsideArea(side == kStartSide ? run.endPoint : run.startPoint)) return false;
    }
    return false;
  }

  bool IsOutsideArea(QVPoint point) const { return IsOutsideAreaOf(m_decoder, point); }

  // In pixels.
  float RequiredQuietZone(const OnedUnit& unit, int modules) const {
    const float perModule = static_cast<float>(GuardWidth(m_row, unit)) * modules;
    if (m_format == BF_INDUSTRIAL_25) return std::max(perModule / 14, m_decoder.m_moduleRecords.MeanWide());
    const float required = modules * m_decoder.MeanModuleWidth();
    return m_format == BF_CODE_128 && required < 1 ? perModule / 11 : required;
  }

  int Choose(std::vector<int>& candidates, RowSide side) {
    const auto scoreOf = [this](int unit) { return m_decoder.Unit(unit).Best().m_nScore; };
    const auto best = std::ranges::max_element(candidates, {}, scoreOf);
    if (best == candidates.end() || scoreOf(*best) <= 0) return -1;
    if (!m_search.rescore) return *best;
    const double minScore = 0.8 * scoreOf(*best);
    // Rows measured from widths are this decoder's direct scan: there every candidate is weighed.
    if (!m_decoder.m_rows.fromWidths) std::erase_if(candidates, [&](int unit) { return scoreOf(unit) <= minScore; });
    if (candidates.size() == 1) return candidates[0];

    int choice = -1;
    int mostCharacters = -1;
    for (const int candidate : candidates) {
      const int characters = m_row.RematchUnitsBySide(candidate, side, false);
      if (characters <= mostCharacters) continue;
      choice = candidate;
      mostCharacters = characters;
      if (m_format == BF_EAN_13 || m_format == BF_UPC_A) DropStaleMiddleGuards();
    }
    return choice;
  }

  // Each candidate may have led to a middle guard of its own. The merged gap carries no row position: nothing reads
  // the position of a unit, only that of a row.
  void DropStaleMiddleGuards() {
    std::vector<int>& list = m_row.m_vecUnitIndices;
    for (size_t i = 1; i + 1 < list.size(); ++i) {
      if (m_decoder.Unit(list[i]).m_nKind != UnitKind::MiddleGuard || list[i] == m_row.m_nMiddleGuardUnit) continue;
      const int first = m_decoder.Unit(list[i - 1]).m_nFirstRun;
      list[i - 1] = m_decoder.AppendGapUnit(first, m_decoder.Unit(list[i + 1]).m_nLastRun).m_nIndex;
      list.erase(list.begin() + i, list.begin() + i + 2);
      --i;
    }
  }

  void Record(int choice, RowSide side) {
    SetGuard(side, choice);
    if (m_format == BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL && side == kStopSide) return KeepBetterFinder(choice);
    // A row with a single finder has it for both guards. The other side's search record is left to that side's own
    // search: a guard already there keeps the completion from searching it again.
    if (m_ranges.start == m_ranges.stop && !HasAnyFormat(m_format, kDataBarExpandedPair)) {
      SetGuard(side == kStartSide ? kStopSide : kStartSide, choice);
    }
    m_row.InsertUnit(choice);
  }

  // A row of DataBar Stacked Omnidirectional has one finder, which was sought from both sides.
  void KeepBetterFinder(int fromStopSide) {
    const int fromStartSide = m_row.m_nStartGuardUnit;
    if (fromStartSide >= 1 && m_decoder.Unit(fromStartSide).m_nScore >= m_decoder.Unit(fromStopSide).m_nScore) {
      // The finder found from the start side stays; the stop side records that finder as well.
      SetGuard(kStopSide, fromStartSide);
      m_row.m_nEntrySearch[kStopEntry] = m_row.m_nEntrySearch[kStartEntry];
      return;
    }
    SetGuard(kStartSide, fromStopSide);
    if (fromStartSide >= 1) m_row.InsertUnit(fromStopSide);
  }

  void SetGuard(RowSide side, int unit) {
    (side == kStartSide ? m_row.m_nStartGuardUnit : m_row.m_nStopGuardUnit) = unit;
    (side == kStartSide ? m_chosen.start : m_chosen.stop) = unit;
  }

  // The finders of DataBar Expanded follow each other at a fixed pitch, so the outermost one on one side leads to
  // that on the other. A finder pair takes 21 runs, two characters of 8 and the finder of 5: probing forward, the next
  // finder begins 17 runs behind the last run of the known one; probing backward, 21 runs before its first run.
  void ProbeExpandedGuards() {
    constexpr int kFinderPitch = 21;
    constexpr int kRunsBehindFinder = 17;
    if ((m_row.m_nStartGuardUnit == -1) == (m_row.m_nStopGuardUnit == -1)) return;
    const RowSide sought = m_row.m_nStartGuardUnit == -1 ? kStartSide : kStopSide;
    const OnedUnit& known = m_decoder.Unit(sought == kStartSide ? m_row.m_nStopGuardUnit : m_row.m_nStartGuardUnit);
    const int step = sought == kStopSide ? kFinderPitch : -kFinderPitch;
    const int moduleWidth = known.Best().m_nModuleWidth;
    int choice = -1;
    const int firstBase = sought == kStopSide ? known.m_nLastRun + kRunsBehindFinder : known.m_nFirstRun - kFinderPitch;
    for (int base = firstBase; base >= 0 && base < m_row.RunCount(); base += step) {
      const std::vector<int> found =
          FindCandidates({std::max(base - 4, 0), std::min(base + 8, m_row.RunCount() - 1)}, sought);
      // The finder search gives one unit a window, so its first is the only one to weigh.
      if (found.empty() || found[0] <= 0) continue;
      const int width = m_decoder.Unit(found[0]).Best().m_nModuleWidth;
      if (width > 0.75 * moduleWidth && width < 1.35 * moduleWidth) choice = found[0];
    }
    if (choice == -1) return;
    SetGuard(sought, choice);
    m_row.InsertUnit(choice);
  }

  QCROnedRowDecoder& m_row;
  QCROnedDecoderBase& m_decoder;
  const UnitSearch& m_search;
  const uint64_t m_format;
  FragmentContext m_context;
  SearchRanges m_ranges;
  std::vector<int> m_stopUnits;  // found along with the start guards
  GuardPair m_chosen;
};

// Whether the unit is listed, with nothing but a gap on its inner side. That gap begins right beside the guard and
// ends inside the window, as every listed unit does, so it always lies in the range read behind the guard: it needs no
// test of its own against that range.
bool HasGapOnInnerSide(const QCROnedRowDecoder& row, int unit, bool forward) {
  const std::vector<int>& list = row.m_vecUnitIndices;
  const auto listed = std::ranges::find(list, unit);
  if (listed == list.end() || listed == (forward ? list.end() - 1 : list.begin())) return false;
  return !row.m_pDecoder->Unit(forward ? listed[1] : listed[-1]).IsMatched();
}

// The estimates are those of a search without hints, whichever search asked: no road that weighs guards by their
// characters hands hints, every one allows an outlier and takes ten normalised units for a module, so the estimates
// are the same. An empty range builds nothing, and so counts no characters.
void ReadCharacters(const QCROnedRowDecoder& row, RunRange range, bool forward, bool rightHalf,
                    ContinousOnedUnit& fragment) {
  FragmentContext context = MakeSearchContext(row, {}, rightHalf);
  const UnitBuildRequest request{.range = range, .forward = forward, .characterLimit = EanDigitsPerHalf(row.m_nFormat)};
  row.m_pDecoder->m_inputs.fragmentDecoder->BuildUnitsFromSegments(context, request, fragment);
}

// Goes on behind the middle guard once one half of an EAN/UPC symbol has been read from `guardUnit`. The middle
// guard is sought behind that half when the guard is the row's own, or lies on its half of the row while the row has
// no middle guard yet; a middle guard that the row already has leads to the other half either way.
void ReadOtherHalf(QCROnedRowDecoder& row, int guardUnit, bool forward, ContinousOnedUnit& fragment) {
  QCROnedDecoderBase& decoder = *row.m_pDecoder;
  const OnedUnit& guard = decoder.Unit(guardUnit);
  const bool isRowGuard = guardUnit == (forward ? row.m_nStartGuardUnit : row.m_nStopGuardUnit);
  const int middleRun = (row.m_nFirstRun + row.m_nLastRun) / 2;
  const bool onItsHalf = forward ? guard.m_nLastRun < middleRun : guard.m_nFirstRun > middleRun;
  if (isRowGuard || (onItsHalf && row.m_nMiddleGuardUnit == -1)) {
    const OnedUnit& last = decoder.Unit(fragment.m_vecUnits.back());
    const int first = forward ? last.m_nLastRun + 1 : last.m_nFirstRun - kMiddleGuardRuns;
    const RunRange middle{first, first + kMiddleGuardRuns - 1};
    // The row's own middle guard in that place is found already: seeking it again would list it twice, and fail.
    // Kept: a range that the window would cut is given up rather than cut: fewer than the guard's five runs hold no
    // middle guard, so its search would fail all the same.
    const bool known = row.m_nMiddleGuardUnit != -1 && decoder.Unit(row.m_nMiddleGuardUnit).Range() == middle;
    if (middle.first < row.m_nFirstRun || middle.last > row.m_nLastRun || !(known || row.FindMiddleGuard(middle)))
      return;
  }
  if (row.m_nMiddleGuardUnit == -1) return;

  const OnedUnit& middle = decoder.Unit(row.m_nMiddleGuardUnit);
  const int farGuard = forward ? row.m_nStopGuardUnit : row.m_nStartGuardUnit;
  RunRange half =
      forward ? RunRange{middle.m_nLastRun + 1, row.m_nLastRun} : RunRange{row.m_nFirstRun, middle.m_nFirstRun - 1};
  if (farGuard != -1 && forward) half.last = decoder.Unit(farGuard).m_nFirstRun - 1;
  if (farGuard != -1 && !forward) half.first = decoder.Unit(farGuard).m_nLastRun + 1;
  if (half.first <= half.last) ReadCharacters(row, half, forward, forward, fragment);
}

}  // namespace

int MeanOfWideRuns(std::span<const OnedRun> runs, int threshold) {
  constexpr int kMinRuns = 11;
  int64_t sum = 0;
  int count = 0;
  for (const OnedRun& run : runs) {
    if (run.normalizedLength <= threshold) continue;
    sum += run.normalizedLength;
    ++count;
  }
  return count >= kMinRuns ? static_cast<int>(sum / count) : threshold;
}

// The fragment decoder asked is always the decoder's own: the scan of possible formats sets it for each format before
// it searches. Kept: a decoder without one finds no guard and leaves the row as it is.
GuardPair QCROnedRowDecoder::SearchUnits(const UnitSearch& search) {
  return m_pDecoder->m_inputs.fragmentDecoder ? GuardSearch(*this, search).Run() : GuardPair{};
}

// Asked for one side at a time. Nothing asks a row to complete its middle guard or guards inside its gaps this way:
// those who want the middle guard call FindMiddleGuard, so there is no search of a gap for a guard either
// (`FindGuardBetweenRuns` is not built: nothing would call it).
void QCROnedRowDecoder::CompleteGuards(RowSide side) {
  if (GuardUnit(side) != -1 || m_nEntrySearch[side == kStartSide ? kStartEntry : kStopEntry] != kNotSearched) return;
  SearchUnits({.searchStart = side == kStartSide, .searchStop = side == kStopSide});
}

// Every caller hands a guard, with no limit on the range and no hint of its place in the list, so the count is never
// cut for a data unit's place; no unit is linked to a partner, so there is no second build for one.
int QCROnedRowDecoder::RematchUnitsBySide(int guardUnit, RowSide side, bool insert) {
  QCROnedDecoderBase& decoder = *m_pDecoder;
  if (HasAnyFormat(m_nFormat, BF_GS1_DATABAR) || decoder.m_inputs.secondPass) return 0;
  const bool forward = side == kStartSide;
  if (insert && !HasGapOnInnerSide(*this, guardUnit, forward)) return 0;
  const OnedUnit& guard = decoder.Unit(guardUnit);
  const RunRange range =
      forward ? RunRange{guard.m_nLastRun + 1, m_nLastRun} : RunRange{m_nFirstRun, guard.m_nFirstRun - 1};

  const bool hasHalves = HasAnyFormat(m_nFormat, kEanWithMiddleGuard);
  // Kept: the right-half table serves only the digits read back from a stop guard. A start guard's digits are read
  // with the left-half table even when the row's middle guard ends before it or it stands far down the unit list:
  // such a start guard lies inside the symbol, and read with the right-half table it would count the right half's
  // digits as if the symbol began there, and could outrank the true start guard.
  ContinousOnedUnit fragment;
  ReadCharacters(*this, range, forward, hasHalves && !forward, fragment);
  if (hasHalves && std::ssize(fragment.m_vecUnits) == EanDigitsPerHalf(m_nFormat))
    ReadOtherHalf(*this, guardUnit, forward, fragment);
  if (insert) {
    for (const int unit : fragment.m_vecUnits) {
      decoder.Unit(unit).m_nRowPos = m_nRowPos;
      InsertUnit(unit);
    }
  }

  const int count = static_cast<int>(fragment.m_vecUnits.size());
  if (forward || m_nStartGuardUnit <= 0 || (m_nFormat != BF_EAN_13 && m_nFormat != BF_EAN_8)) return count;
  const int symbolRuns = guard.m_nLastRun - decoder.Unit(m_nStartGuardUnit).m_nFirstRun + 1;
  return symbolRuns == EanRunCount(m_nFormat) ? count : count / 2;
}

std::vector<ScoredGuardPair> QCROnedRowDecoder::PairStartStopGuards() {
  QCROnedDecoderBase& decoder = *m_pDecoder;
  const SearchRanges ranges = GetSearchRanges(*this, BF_EAN_13);
  if (!ranges.AreSet()) return {};
  std::vector<int> starts;
  std::vector<int> stops;
  decoder.m_inputs.fragmentDecoder->SearchGuardsByModules(m_vecRuns, decoder, ranges.start, starts, true);
  decoder.m_inputs.fragmentDecoder->SearchGuardsByModules(m_vecRuns, decoder, ranges.stop, stops, false);

  // The run count includes both ends: 59 runs put the stop's last run 58 after the start's first.
  const int runCount = EanRunCount(decoder.mBarcodeFormat == BF_EAN_13 ? BF_EAN_13 : BF_UPC_E);
  // On rows that a locator measured, a pair is kept where it begins at the row's first run, or ends where a UPC-E
  // symbol begun there would end; elsewhere on such a row its guards must score as much as one sure guard.
  const int upcELastRun = EanRunCount(BF_UPC_E) - 1;
  std::vector<ScoredGuardPair> pairs;
  for (const int start : starts) {
    for (const int stop : stops) {
      const RunRange symbol{decoder.Unit(start).m_nFirstRun, decoder.Unit(stop).m_nLastRun};
      const int score = decoder.Unit(start).m_nScore + decoder.Unit(stop).m_nScore;
      const bool atRowEnds = symbol.first == 0 || symbol.last == upcELastRun;
      if (symbol.Count() == runCount && (!decoder.m_rows.fromWidths || atRowEnds || score >= kFullScore)) {
        pairs.push_back({{start, stop}, score});
      }
    }
  }
  std::ranges::stable_sort(pairs, std::greater(), &ScoredGuardPair::score);
  return pairs;
}

RowLine QCROnedDecoderBase::GetRowEndPoints(QCROnedRowDecoder& row, bool reversed) {
  const GuardPair guards = row.SearchUnits();
  RowLine ends = row.m_ptLine;
  const std::vector<OnedRun>& runs = row.m_vecRuns;
  if (guards.start != -1) ends[kStartSide] = runs[Unit(guards.start).m_nFirstRun].startPoint;
  if (guards.stop != -1) {
    const OnedRun& run = runs[Unit(guards.stop).m_nLastRun];
    ends[kStopSide] = run.startPoint + QVPoint{reversed ? 1 - run.length : run.length - 1, 0};
  } else if (mBarcodeFormat == kAddOnFormats) {
    const auto lastBar = std::find_if(runs.rbegin(), runs.rend(), IsBarRun);
    if (lastBar != runs.rend()) ends[kStopSide] = lastBar->endPoint;
  }
  if (reversed) std::swap(ends[0], ends[1]);
  return ends;
}

namespace {

bool IsBarInsideArea(const QCROnedDecoderBase& decoder, const OnedRun& run) {
  return IsBarRun(run) && !IsOutsideAreaOf(decoder, run.startPoint) && !IsOutsideAreaOf(decoder, run.endPoint);
}

// A guard whose narrow bar the blur swallowed leaves its two wide bars, the next two bars beyond the light. They are
// wide when they are nearer the widest bar of the guard that was found than its narrowest.
bool EndsInWideBarsOfAGuard(const QCROnedRowDecoder& row, std::span<const OnedRun> beyond, RowSide side,
                            const OnedUnit& guard) {
  constexpr int kWideBarsOfAGuard = 2;
  int narrowest = std::numeric_limits<int>::max();
  int widest = 0;
  for (int i = guard.m_nFirstRun; i <= guard.m_nLastRun; ++i) {
    if (!IsBarRun(row.m_vecRuns[i])) continue;
    narrowest = std::min(narrowest, row.m_vecRuns[i].length);
    widest = std::max(widest, row.m_vecRuns[i].length);
  }
  int wideBars = 0;
  for (std::size_t i = 0; i < beyond.size(); ++i) {
    const OnedRun& run = side == kStartSide ? beyond[beyond.size() - 1 - i] : beyond[i];
    if (!IsBarRun(run)) continue;
    if (2 * run.length <= narrowest + widest || !IsBarInsideArea(*row.m_pDecoder, run)) return false;
    if (++wideBars == kWideBarsOfAGuard) return true;
  }
  return false;
}

}  // namespace

bool QCROnedRowDecoder::IsGuardBeforeLostBars(RowSide side) const {
  constexpr int kGuardBars = 3;
  if (GuardUnit(side) == -1 || !m_pDecoder->m_inputs.area) return false;
  const OnedUnit& guard = m_pDecoder->Unit(GuardUnit(side));
  if (!HasRunsOf(guard)) return false;
  const auto outside = RunsBeyond(m_vecRuns, guard, side);
  if (outside.size() < 2) return false;
  const OnedRun& light = NextToGuard(outside, side);
  if (light.length >= GuardWidth(*this, guard) ||
      IsOutsideAreaOf(*m_pDecoder, side == kStartSide ? light.startPoint : light.endPoint)) {
    return false;
  }
  const auto beyond = side == kStartSide ? outside.first(outside.size() - 1) : outside.subspan(1);
  const auto isBarInside = [this](const OnedRun& run) { return IsBarInsideArea(*m_pDecoder, run); };
  if (std::ranges::count_if(beyond, isBarInside) >= kGuardBars) return true;
  return EndsInWideBarsOfAGuard(*this, beyond, side, guard);
}

}  // namespace quorvex::qcr
