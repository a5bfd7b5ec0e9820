// Reads the characters along a stretch of a row's runs.
#include <algorithm>

#include "symbology/oned/fragment_decoder.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

constexpr int kSlotsWithEdges = 2 * OnedUnit::kSlots;

using PairRatios = std::array<float, 5>;

// A character after a doubtful one is a little doubtful too.
int ScoreAfter(int score, int previousScore) { return MathUtils::trunc(score - (kFullScore - previousScore) * 0.1); }

// Every candidate in use gets the range, not only those of a positive score: a candidate of no score is never chosen,
// so where its range lies is read by nothing.
void SetRunRange(OnedUnit& unit, RunRange range) {
  unit.m_nFirstRun = range.first;
  unit.m_nLastRun = range.last;
  for (int i = 0; i < unit.CandidateCount(); ++i) {
    unit.Candidate(i).m_nFirstElement = range.first;
    unit.Candidate(i).m_nLastElement = range.last;
  }
}

class UnitBuilder {
 public:
  UnitBuilder(const QCRIFragmentDecoder& family, FragmentContext& context, const UnitBuildRequest& request,
              ContinousOnedUnit& fragment)
      : m_family(family),
        m_context(context),
        m_decoder(*context.pDecoder),
        m_request(request),
        m_fragment(fragment),
        m_format(m_decoder.mBarcodeFormat),
        // These two interleave the table's elements with as many others.
        m_windowSize(context.pTable->elements * (m_format == BF_ITF || m_format == BF_INDUSTRIAL_25 ? 2 : 1)),
        m_separator(m_format == kAddOnFormats                  ? 2
                    : HasAnyFormat(m_format, kDiscreteFormats) ? 1
                                                               : 0),
        m_meanModule(m_decoder.MeanModuleWidth()) {}

  void ReadWindows() {
    // This check is ours: a window must fit the sixteen elements that a pattern holds.
    if (m_windowSize < 1 || m_windowSize > OnedPattern::kMaxElements) return;
    const RunRange range = m_request.range;
    const int pitch = m_windowSize + m_separator;
    int first = m_request.forward ? range.first : range.last + 1 - pitch;
    while (first >= range.first && first + m_windowSize - 1 <= range.last && ReadWindow(first)) {
      if (!m_request.readOn || m_characterCount == m_request.characterLimit) return;
      first += m_request.forward ? pitch : -pitch;
    }
  }

  // Rebuilt module counts are often off by one; the sub-pixel edges tell which other rows come into question.
  void RefineByEdges() {
    if (m_context.edges.empty() || !HasAnyFormat(m_format, BF_CODE_128 | kEanUpcFormats)) return;
    const std::vector<int>& units = m_fragment.m_vecUnits;
    // The call for the left half has refined it already.
    const bool bothHalves = (m_format == BF_EAN_13 || m_format == BF_UPC_A) && units.size() == 13;
    for (size_t i = bothHalves ? 7 : 0; i < units.size(); ++i) {
      OnedUnit& unit = m_decoder.Unit(units[i]);
      if (unit.m_nKind != UnitKind::MiddleGuard && std::ranges::count(m_refined, units[i]) == 0) RefineUnit(unit);
    }
  }

 private:
  bool ReadWindow(int first) {
    std::array<int, OnedPattern::kMaxElements> widthStore{};
    std::array<int, OnedPattern::kMaxElements> edgeStore{};
    const ElementWidths widths{std::span(widthStore).first(m_windowSize), std::span(edgeStore).first(m_windowSize)};
    if (!MeasureWindow(first, widths)) return false;

    CharacterReading reading;
    // DataBar characters are read knowing their place in the symbol, which the chain hands on.
    reading.unit.m_nDataBarValue = m_fragment.m_nDataBarPosition;
    // Taken before each window rather than once for the stretch, with the same effect: a family that says it measured
    // the width has it put back, and one that sets it without saying so keeps what it set either way.
    const int moduleWidth = m_context.state.nModuleWidth;
    const bool decoded = m_family.DecodeCharacter(m_context, widths, reading);
    if (!decoded && !GuessFromEdges(first, widths.widths, reading.unit)) return false;
    if (reading.moduleMeasured) m_context.state.nModuleWidth = moduleWidth;
    if (reading.counted) ++m_characterCount;

    const std::optional<RunRange> covered = CoveredRuns(first);
    if (!covered) return false;
    if (m_format == BF_ITF) {
      const int mean = (reading.unit.m_nScore + reading.secondUnit.m_nScore) / 2;
      Append(reading.unit, *covered, UnitKind::ItfBarDigit, mean);
      Append(reading.secondUnit, *covered, UnitKind::ItfSpaceDigit, mean);
      m_previousScore = mean;
    } else {
      const UnitKind kind = reading.tableSwitched ? UnitKind::ParityDigit : reading.unit.m_nKind;
      m_previousScore = Append(reading.unit, *covered, kind, reading.unit.Best().m_nScore).m_nScore;
      if (!decoded) m_refined.push_back(m_fragment.m_vecUnits.back());
    }
    return true;
  }

  // False when a run vanishes by the ink-spread correction.
  bool MeasureWindow(int first, ElementWidths widths) {
    FragmentState& state = m_context.state;
    for (int i = 0; i < m_windowSize; ++i) {
      const OnedRun& run = m_context.runs[first + i];
      int width = run.normalizedLength;
      if (!IsBarRun(run)) {
        width -= state.nSpaceCorrection;
      } else if (state.nBarCorrection >= 0 || run.length >= m_meanModule) {
        width += state.nBarCorrection;
      }
      if (width <= 0) return false;
      widths.widths[i] = width;
      // An element that the edges do not measure, or every element of a row without edges, keeps 0 in its place: the
      // families read the edge widths by position, beside the run widths.
      widths.edgeWidths[i] = std::max(MathUtils::trunc(10 * Span(first + i, 1)), 0);
    }
    if (m_format == BF_CODE_128 && !m_context.edges.empty()) {
      state.nEdgeModuleWidth = MathUtils::trunc(10 * Span(first, m_windowSize) / kCode128CharacterModules);
    }
    return true;
  }

  // The window and the separator after it; the last digit of an add-on has none.
  std::optional<RunRange> CoveredRuns(int first) const {
    const RunRange window{first, first + m_windowSize - 1};
    const RunRange extended{first, window.last + m_separator};
    if (m_format == kAddOnFormats) return extended.last < std::ssize(m_context.runs) ? extended : window;
    return extended.last <= m_request.range.last ? std::optional(extended) : std::nullopt;
  }

  OnedUnit& Append(OnedUnit& unit, RunRange range, UnitKind kind, int score) {
    SetRunRange(unit, range);
    unit.m_nScore = ScoreAfter(score, m_previousScore);
    unit.m_nKind = unit.m_nScore < 0 ? UnitKind::Gap : kind;
    OnedUnit& appended = m_decoder.AppendUnit(std::move(unit));
    m_fragment.m_vecUnits.push_back(appended.m_nIndex);
    return appended;
  }

  float Span(int first, int count) const {
    return EdgeSpan(m_context.edges, m_request.edgesReversed, first, first + count - 1);
  }

  PairRatios MeasurePairRatios(int first) const {
    PairRatios ratios{};
    const float module = Span(first, m_windowSize) / kCode128CharacterModules;
    // Our guard: edges that do not cover the window give no module, and the ratios stay 0 rather than infinite.
    for (int i = 0; module > 0 && i < std::ssize(ratios); ++i) ratios[i] = Span(first + i, 2) / module;
    return ratios;
  }

  bool GuessFromEdges(int first, std::span<const int> widths, OnedUnit& unit) const {
    constexpr int kGuessScore = 30;
    if (m_format != BF_CODE_128 || m_context.edges.empty()) return false;
    std::vector<OnedPattern> candidates;
    m_family.RefineCandidatePatterns(candidates, m_context, widths, kGuessScore, {}, MeasurePairRatios(first));
    SortByScore(candidates);
    unit.SetCandidates(candidates, kSlotsWithEdges);
    return !candidates.empty();
  }

  // Runs measured in whole modules rule out the candidates that, with those before them, differ from the runs by
  // more than one module, even where the best candidate matches them exactly.
  static void DropFarCandidates(OnedUnit& unit, std::span<const OnedRun> runs) {
    int deviation = 0;
    for (OnedPattern& candidate : unit.m_patForward) {
      if (candidate.m_nScore <= 0) continue;
      for (size_t i = 0; i < runs.size(); ++i) deviation += std::abs(runs[i].length - candidate.m_nModules[i]);
      if (deviation > 1) candidate.m_nScore = 0;
    }
  }

  // The candidates that, all together, differ from the runs by one module at most.
  static std::vector<OnedPattern> CloseCandidates(const OnedUnit& unit, std::span<const OnedRun> runs) {
    constexpr int kEvenScore = 50;
    std::vector<OnedPattern> close;
    int deviation = 0;
    for (OnedPattern candidate : unit.ForwardCandidates()) {
      for (size_t i = 0; i < runs.size(); ++i) deviation += std::abs(runs[i].length - candidate.m_nModules[i]);
      if (deviation > 1) break;
      candidate.m_nScore = candidate.m_nMatchScore = kEvenScore;
      close.push_back(candidate);
    }
    return close;
  }

  void RefineUnit(OnedUnit& unit) const {
    const std::span<const OnedRun> runs = m_context.runs.subspan(unit.m_nFirstRun, m_windowSize);
    DropFarCandidates(unit, runs);
    if (std::ranges::equal(runs, unit.Best().Modules(), {}, &OnedRun::length)) return;

    std::vector<OnedPattern> candidates = CloseCandidates(unit, runs);
    std::vector<int> knownRows;
    for (const OnedPattern& candidate : candidates) knownRows.push_back(candidate.m_nRow);
    std::vector<int> widths;
    for (const OnedRun& run : runs) widths.push_back(run.normalizedLength);
    // The default is the best candidate's score as it now stands, 0 when it was dropped; a best candidate that stays
    // lies within a module of the runs, so it is among those collected and the default is never taken for it.
    m_family.RefineCandidatePatterns(candidates, m_context, widths, unit.Best().m_nScore, knownRows,
                                     MeasurePairRatios(unit.m_nFirstRun));
    SortByScore(candidates);
    const auto exact = std::ranges::find_if(candidates, [&](const OnedPattern& candidate) {
      return std::ranges::equal(candidate.Modules(), widths, {}, [](int count) { return count * kTenthsPerModule; });
    });
    if (exact != candidates.end()) candidates = {*exact};

    // The unit keeps its kind and the score it was built with: only its candidates change here. The slots past those
    // copied are emptied, so that a collection reduced to one exact candidate leaves that one alone.
    const UnitKind kind = unit.m_nKind;
    const int score = unit.m_nScore;
    unit.SetCandidates(candidates, kSlotsWithEdges);
    unit.m_nKind = kind;
    unit.m_nScore = score;
    SetRunRange(unit, {unit.m_nFirstRun, unit.m_nLastRun});
  }

  const QCRIFragmentDecoder& m_family;
  FragmentContext& m_context;
  QCROnedDecoderBase& m_decoder;
  const UnitBuildRequest& m_request;
  ContinousOnedUnit& m_fragment;
  const uint64_t m_format;
  const int m_windowSize;
  const int m_separator;  // runs between two characters
  const float m_meanModule;
  int m_previousScore = kFullScore;
  int m_characterCount = 0;
  std::vector<int> m_refined;
};

}  // namespace

bool QCRIFragmentDecoder::BuildUnitsFromSegments(FragmentContext& context, const UnitBuildRequest& request,
                                                 ContinousOnedUnit& fragment) const {
  const RunRange range = request.range;
  // The runs and the state are parts of the context. A window needs two runs, so the first must lie before the last.
  if (!context.pTable || range.first < 0 || range.first >= range.last || range.last >= std::ssize(context.runs)) {
    return false;
  }
  const OnedRun& firstRun = context.runs[range.first];
  if (firstRun.length <= 0) return false;
  FragmentState& state = context.state;
  state.nFormat = context.pDecoder->mBarcodeFormat;
  if (HasAnyFormat(state.nFormat, kTwoWidthFormats)) {
    if (state.nNarrowWidth == -1 || state.nWideWidth == -1) return false;
    state.bTwoWidth = true;
    state.nUnitsPerPixel = firstRun.normalizedLength / firstRun.length;
  }

  const size_t known = fragment.m_vecUnits.size();
  UnitBuilder builder(*this, context, request, fragment);
  builder.ReadWindows();
  builder.RefineByEdges();
  return fragment.m_vecUnits.size() > known;
}

}  // namespace quorvex::qcr
