#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "decode/oned_deblur.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/log.h"
#include "platform/core/math_utils.h"
#include "settings/format_specification.h"
#include "symbology/databar/element_centres.h"

namespace quorvex::qcr {

namespace {

// A reading above this confidence ends a try at once; one below the least kept one is not kept at all.
constexpr int kDecisiveConfidence = 70;
constexpr int kLeastKeptConfidence = 35;
// A deblurred DataBar Expanded reading scores as its weakest character. Below this a character's widths fit its value
// so loosely that the symbol's check character lets wrong texts through; right readings score higher.
constexpr int kLeastKeptExpandedConfidence = 60;
constexpr double kShortSpanShare = 0.6;
constexpr int kShortSpanPenalty = 15;
constexpr int kEanRecords = 60;
constexpr BarcodeFormat kEan = BF_EAN_13 | BF_UPC_A;
constexpr int kUsualQuietZone = QCR_BarcodeFormatSpecification::kDefaultMinQuietZoneWidth;

// The step that tries the lattice's EAN and UPC hypotheses, with its reading mode.
constexpr int kLatticeStep = 4;
constexpr int kLatticeMode = 7;
// A lattice reading whose elements all peak inside their modules is sure; one whose grid seems shifted by a module
// is kept only until the shifted grid has been tried.
constexpr int kLatticeConfidence = 100;
constexpr int kShiftedLatticeConfidence = 65;
// The elements of the left half of an EAN-13 symbol, which tell whether its start end is shifted.
constexpr int kLeftHalfElements = 30;
// Where a guard end may lie on the grid, in modules.
constexpr float kLastStartModule = 3.0f;
constexpr float kFirstEndModule = 92.0f;
constexpr float kEanModules = 95.0f;
constexpr float kNeighbourShift = 0.5f;

// A band of seventeen elements is tried as ITF: a start, one pair of digits and a stop, with no check digit to confirm
// them. Nine bars of print pass for such a pair once the decoder bends a few widths, at a low score that the distances
// between the elements then rate far higher; a real pair reads decisively, as drawn.
constexpr size_t kItfPairDigits = 2;

bool IsDoubtfulItfPair(const codec::Result& result) {
  return result.format == BF_ITF && result.text.size() <= kItfPairDigits && result.confidence <= kDecisiveConfidence;
}

// A reading of one or two characters spans so few elements that a blurred band of another symbol passes for it once
// the decoder bends a few widths, whatever the format. When the distances between the elements then rate it this low,
// the reading is dropped; a real short symbol, drawn as it is, rates far higher.
constexpr size_t kShortTextCharacters = 2;
constexpr int kLeastShortTextScore = 40;

bool IsDoubtfulShortText(const codec::Result& result, int score) {
  return result.text.size() <= kShortTextCharacters && score < kLeastShortTextScore;
}

// A Code 128 reading that the decoder did not find sure is kept only for the end of the try, when nothing surer came.
// Its check character is one of 103 values, and the try may decode up to ten combinations of doubtful widths; among
// them a wrong text now and then passes. When the distances between the elements then rate it below what any reading
// needs to be kept, it is dropped; the right readings rate higher, even where blur merges a few widths.
bool IsDoubtfulCode128(const codec::Result& result, bool decisive, int score) {
  return result.format == BF_CODE_128 && !decisive && score < kLeastKeptConfidence;
}

// Every linear symbol that may hold any number of characters keeps ten modules clear at its ends. Where a reading of
// such a format ends at a space narrower than seven modules, well short of those ten, with a further bar beyond it,
// the deblurrer has taken a character of the symbol for its stop or start, and the text lacks the characters beyond.
// EAN and UPC have a fixed length, and a DataBar reading leaves its span unset.
constexpr double kLeastClearModules = 7.0;
constexpr uint64_t kFixedLengthFormats = BF_EAN_13 | BF_EAN_8 | BF_UPC_A | BF_UPC_E;

bool EndsBesideFurtherBars(const codec::Result& result, const std::vector<OnedDeblurBar>& bars, int a, int b) {
  if ((result.format & kFixedLengthFormats) != 0 || (result.format & ~BF_ONED) != 0) return false;
  const int n = static_cast<int>(bars.size());
  const int first = result.reversed ? n - b - 2 : a;
  const int last = result.reversed ? n - a - 2 : b;
  const auto isNarrowGap = [&](int space, int bar) {
    if (space < 0 || space > n - 2 || bar < 0 || bar > n - 2) return false;
    const OnedDeblurBar& gap = bars[space];
    return gap.localModuleSize > 0 && gap.Width() < kLeastClearModules * gap.localModuleSize;
  };
  return isNarrowGap(first - 1, first - 2) || isNarrowGap(last + 1, last + 2);
}

// The DataBar Omnidirectional decoder scales each character to its module count on its own, so deblurred counts that
// lost or gained a module in a few characters still spell characters, and once in 79 a check value that passes. The
// element centres that the deblurrer measured in the band tell such a reading apart: where a character's counts were
// bent to a wrong text, a run of neighbouring centres that the decoded widths place strays together from the measured
// ones, by some four tenths of a module and more. In right readings blur and a view that changes the scale along the
// symbol, which a quadratic fit follows, move neighbouring centres by little more than a third of a module, though
// the deblurrer may misplace a single element's centre by a module.
constexpr double kMostNeighboursOffModules = 0.36;
// The DataBar Expanded decoder may widen a character that the deblurrer left a module short at any of its elements,
// and tries combinations of such widenings until the symbol's check character passes; with a few such characters and
// the try's many decodes, a wrong combination now and then passes. The centres from the element that lost the module
// to the one widened then stray together, by half a module and more. In right readings blur, slant and ink spread move
// neighbouring centres by up to four tenths of a module; where the deblurrer misplaces a few elements at one end of the
// symbol by more, now and then, the reading is lost.
constexpr double kMostExpandedNeighboursOffModules = 0.42;

std::optional<double> MostNeighboursOffModules(uint64_t format) {
  if (format == BF_GS1_DATABAR_OMNIDIRECTIONAL) return kMostNeighboursOffModules;
  if (format == BF_GS1_DATABAR_EXPANDED) return kMostExpandedNeighboursOffModules;
  return std::nullopt;
}

// True when the decoded widths of a DataBar Omnidirectional or Expanded reading place two neighbouring element centres
// too far from the measured ones. The decoded widths are laid where they fit the band's elements best; the last bar
// record closes the list and has no element.
bool StraysFromMeasuredCentres(const codec::Result& result, const std::vector<OnedDeblurBar>& bars) {
  const std::optional<double> mostOff = MostNeighboursOffModules(result.format);
  if (!mostOff || bars.empty()) return false;
  std::vector<int> widths = result.elementWidths;
  if (result.reversed) std::ranges::reverse(widths);
  std::vector<double> centres;
  for (size_t i = 0; i + 1 < bars.size(); ++i) centres.push_back(bars[i].centre);
  if (widths.size() < 3 || widths.size() > centres.size()) return false;
  std::optional<CentreFit> best;
  for (size_t first = 0; first + widths.size() <= centres.size(); ++first) {
    const std::optional<CentreFit> fit = FitElementCentres(std::span(centres).subspan(first, widths.size()), widths);
    if (fit && (!best || fit->meanSquare < best->meanSquare)) best = fit;
  }
  return best && best->mostNeighboursOffModules > *mostOff;
}

// A reading mode, and for the lattice's mode the hypothesis to try.
struct OnedDeblurTriesCandidate {
  int readingMode = 0;
  std::optional<size_t> segment;
};

std::vector<DirectionHint> HintsOf(const std::vector<OnedPossibleFormatEntry>& entries) {
  std::vector<DirectionHint> hints;
  for (const OnedPossibleFormatEntry& entry : entries) {
    hints.push_back({.leftEvidence = entry.scores[0], .rightEvidence = entry.scores[1], .formats = entry.format});
  }
  return hints;
}

// The decoded span runs from the bar records' left ends to their right ends, the full height of the band. The
// lattice's records count their ends in modules, so their positions are taken there instead. The four corners are
// assigned as the whole point list: a judged reading of the run decoder holds no points, so this is what setting its
// first four corners gives.
void PlaceCorners(codec::Result& result, const OneD_Debluring& deblurrer, int a, int b, bool inModules) {
  const std::vector<OnedDeblurBar>& bars = deblurrer.m_bars;
  const int n = static_cast<int>(bars.size());
  const float scale = deblurrer.m_scale;
  const float rows = static_cast<float>(deblurrer.m_image.GetRows());
  const auto start = [&](int i) { return static_cast<float>(inModules ? bars[i].startPos : bars[i].startPixel); };
  const auto end = [&](int i) { return static_cast<float>(inModules ? bars[i].endPos : bars[i].endPixel); };
  const auto point = [](float x, float y) { return codec::ResultPoint(MathUtils::trunc(x), MathUtils::trunc(y)); };
  if (!result.reversed) {
    const float x0 = start(a) / scale;
    const float x1 = end(b) / scale;
    result.points = {point(x0, 0), point(x1, 0), point(x1, rows), point(x0, rows)};
  } else {
    // A span that ends on the closing record would mirror to the place before the first one; the clamp keeps it on
    // the first record and changes no other span.
    const float x0 = end(std::clamp(n - a - 2, 0, n - 1)) / scale;
    const float x1 = start(std::clamp(n - b - 2, 0, n - 1)) / scale;
    result.points = {point(x0, rows), point(x1, rows), point(x1, 0), point(x0, 0)};
  }
}

class OnedDeblurTry {
 public:
  OnedDeblurTry(OneD_Debluring& deblurrer, const QCR_CodeArea& area, int& moduleSize, const DecodeHints& hints,
                const BandPlacement& placement)
      : m_deblurrer(deblurrer), m_area(area), m_moduleSize(moduleSize), m_hints(hints), m_placement(placement) {
    m_entries = {{.format = BF_CODE_128}, {.format = BF_CODE_93}};
  }

  QVRef<codec::Result> Run(const OnedTrySetup& setup) {
    const std::vector<int> steps = ListOnedDeblurSteps(setup);
    // A reading above 70 ends the band's decode. The steps after it would only prepare bar records, and a later try
    // that takes this deblurrer up prepares its own in its first step, so they are not run.
    for (size_t s = 0; s < steps.size() && !m_out; ++s) RunStep(steps[s], s == 0);
    if (setup.probing) LeaveProbeVerdict();
    if (!m_out) m_out = BestKeptDeblurResult(m_kept);
    return m_out;
  }

 private:
  int RecordCount() const { return static_cast<int>(m_deblurrer.m_bars.size()); }

  // One hypothesis read as digits; or none was there, or none could be searched.
  void LeaveProbeVerdict() {
    const auto isRead = [](const LatticeSegment& segment) { return segment.verdict == 1; };
    const auto isUnreadable = [](const LatticeSegment& segment) { return segment.verdict < 0; };
    if (std::ranges::any_of(m_segments, isRead)) {
      m_deblurrer.m_probeVerdict = 1;
    } else if (std::ranges::all_of(m_segments, isUnreadable)) {
      m_deblurrer.m_probeVerdict = -1;
    }
  }

  static std::vector<OnedDeblurTriesCandidate> ModesOnly(std::initializer_list<int> modes) {
    std::vector<OnedDeblurTriesCandidate> candidates;
    for (int mode : modes) candidates.push_back({mode});
    return candidates;
  }

  void RunStep(int step, bool firstStep) {
    m_deblurrer.m_preparationMode = step;
    std::vector<OnedDeblurTriesCandidate> modes;
    switch (step) {
      case 0:
        modes = ModesOnly({0, 3});
        m_deblurrer.PrepareBarRecords(false);
        m_afterStepZero = RecordCount();
        break;
      case 1:
        // An area marked with a measured module size would try mode 1 alone here, on records prepared afresh; no area
        // is so marked (see the step list below), so the step always has its fallback modes.
        modes = ModesOnly({1, 4, 3});
        m_deblurrer.PrepareBarRecords(!firstStep);
        break;
      case 2:
        modes = ModesOnly({6, 4, 3});
        m_deblurrer.PrepareBarRecords(true);
        break;
      case 3:
        modes = ModesOnly({3, 4});
        m_deblurrer.PrepareBarRecords(false);
        if (RecordCount() == m_afterStepZero || RecordCount() == m_afterModeOne || RecordCount() == m_afterModeSix)
          return;
        break;
      case kLatticeStep:
        m_segments.clear();
        m_deblurrer.ExtractEdgeSegments(m_segments);
        for (size_t i = 0; i < m_segments.size(); ++i) modes.push_back({kLatticeMode, i});
        break;
      case 5:
        modes = ModesOnly({3, 4});
        m_deblurrer.PrepareBarRecords(false);
        if (RecordCount() != kEanRecords) return;
        break;
      default:
        return;
    }
    bool firstCall = true;
    m_candidates = std::move(modes);
    // A lattice reading may add hypotheses with one end moved by a module, which are tried after the others.
    for (size_t i = 0; i < m_candidates.size(); ++i) {
      if (m_hints.stop.IsRaised() || m_out) return;
      RunCandidate(step, i, OnedDeblurTriesCandidate(m_candidates[i]), firstCall);
      // Only the first format of the step's first candidate finds the bar records as the step prepared them, even
      // where that candidate tried no format.
      firstCall = false;
    }
  }

  void RunCandidate(int step, size_t index, const OnedDeblurTriesCandidate& candidate, bool& firstCall) {
    const int mode = candidate.readingMode;
    LatticeSegment* segment = candidate.segment ? &m_segments[*candidate.segment] : nullptr;
    m_deblurrer.m_readingMode = mode;
    m_deblurrer.m_targetFormat = BF_NULL;
    if (SkipsRefitReading(step, mode, m_deblurrer.m_refitFlag)) return;
    std::vector<BarcodeFormat> formats;
    if (step == 5) {
      formats = {kEan};
    } else if (mode == 0 || mode == 3 || mode == 4) {
      GetCandidateFormatsByElementCount(formats, RecordCount() - 1);
    } else if (segment) {
      // Once a hypothesis has read, only those from the same pair of ends are tried.
      if (m_readGroup && segment->group != *m_readGroup) return;
      formats = {segment->format};
    }
    if (formats.empty() && mode != 3 && mode != 5) formats = {BF_NULL};
    for (BarcodeFormat format : formats) {
      if (m_out) break;
      m_deblurrer.m_targetFormat = static_cast<BarcodeFormat>(static_cast<int64_t>(static_cast<int32_t>(format)));
      m_deblurrer.m_direction = 0;
      if (!firstCall) m_deblurrer.PrepareBarRecords(true);
      firstCall = false;
      if (!TryFormat(index, mode, candidate.segment) || mode != 6) continue;
      if (RecordCount() == m_afterModeOne) break;
      m_afterModeSix = RecordCount();
    }
    if (mode == 1) m_afterModeOne = RecordCount();
  }

  // False when the deblurrer gave up on the format.
  bool TryFormat(size_t candidate, int mode, std::optional<size_t> segmentIndex) {
    LatticeSegment* segment = segmentIndex ? &m_segments[*segmentIndex] : nullptr;
    const std::vector<DirectionHint> directionHints = HintsOf(m_entries);
    m_deblurrer.m_hintRecords = &directionHints;
    int twoWidth = 0;
    // The deblurrer's three lists by their own names: the elements with their module counts (`counts`), the words
    // still ambiguous (`groups`) and the pairs of counts per element (`elements`, a count and a second count each),
    // which the log line writes as its two rows.
    std::vector<CountEntry> counts;
    std::vector<AmbiguityGroup> groups;
    std::vector<DeblurElement> elements;
    const int status = m_deblurrer.DeblurAndDecode(&m_area, twoWidth, counts, groups, elements, m_moduleSize,
                                                   m_hints.formats, 0, segment);
    m_deblurrer.m_hintRecords = nullptr;
    if (status != 0) return false;
    LogDeblurCounts(candidate, elements);
    const BarcodeFormat hint = m_deblurrer.m_targetFormat;
    const int direction = hint != BF_NULL ? m_deblurrer.m_direction : 0;
    // The pairs are not handed to the judgement: the run decoder it calls fills a list of its own there, and nothing
    // of this try reads such a list afterwards.
    QVRef<codec::Result> judged =
        JudgeOnedDeblurResult(counts, groups, twoWidth != 0, m_entries, direction, static_cast<int32_t>(hint), m_hints);
    if (segment && segment->verdict == 1) m_readGroup = segment->group;
    if (!judged || m_entries.empty()) return true;
    const OnedPossibleFormatEntry span = m_entries.back();
    const int n = RecordCount();
    const int a = span.firstBar;
    const int b = span.lastBar;
    // A reading whose span is unknown cannot be placed in the band.
    if (a < 0 || b < 0 || a >= n || b >= n) return true;
    judged->moduleSize = m_moduleSize;
    PlaceCorners(*judged, m_deblurrer, a, b, mode == kLatticeMode);
    if (mode != 7 && LacksQuietZone(*judged)) return true;
    if (SpansTooFewOfManyRecords(n, a, b)) return true;
    // These two checks pass over EAN and UPC readings, the only ones of the lattice, so running them before the
    // lattice's shift judgement drops none of its readings and keeps none of its moved hypotheses from being added.
    if (EndsBesideFurtherBars(*judged, m_deblurrer.m_bars, a, b)) return true;
    if (StraysFromMeasuredCentres(*judged, m_deblurrer.m_bars)) return true;
    // How well the module grid sits raises no reading above what the decoder made of the grid's counts: counts that
    // it had to bend far to a text score low, and such a text is often a wrong one whose errors cancel.
    if (mode == kLatticeMode && segmentIndex) {
      judged->confidence = std::min(judged->confidence, JudgeLatticeShift(*segmentIndex));
    }
    if (JudgeDeblurConfidence(judged->confidence) == DeblurConfidence::Dropped || IsDoubtfulItfPair(*judged))
      return true;
    if (judged->format == BF_GS1_DATABAR_EXPANDED && judged->confidence < kLeastKeptExpandedConfidence) return true;
    KeptDeblurResult kept{judged, m_deblurrer.m_bars, span};
    const bool decisive = JudgeDeblurConfidence(judged->confidence) == DeblurConfidence::Decisive;
    if (mode != 7) {
      int score = ScoreOnedDeblurResult(kept, m_deblurrer.m_bars);
      const double extent = std::fabs(m_deblurrer.m_bars[0].centre - m_deblurrer.m_bars[n - 2].centre);
      if (extent < kShortSpanShare * m_deblurrer.m_image.GetCols() * m_deblurrer.m_scale) {
        score = std::max(score - kShortSpanPenalty, 0);
      }
      if (IsDoubtfulShortText(*judged, score) || IsDoubtfulCode128(*judged, decisive, score)) return true;
      judged->confidence = score;
    }
    m_kept.push_back(std::move(kept));
    if (decisive) m_out = judged;
    return true;
  }

  // Hypotheses that the judgement adds are tried after the others of the step.
  int JudgeLatticeShift(size_t segmentIndex) {
    const size_t known = m_segments.size();
    const int confidence =
        qcr::JudgeLatticeShift(m_deblurrer.m_bars, m_deblurrer.m_moduleRecords, m_segments, segmentIndex);
    for (size_t added = known; added < m_segments.size(); ++added) m_candidates.push_back({kLatticeMode, added});
    return confidence;
  }

  // With a quiet zone other than the usual one asked for, the code image must show it before the symbol.
  bool LacksQuietZone(const codec::Result& result) const {
    const QCR_BarcodeFormatSpecification* specification =
        FindSpecificationForFormats(m_hints.formatSpecifications, result.format);
    if (!specification || specification->minQuietZoneWidth == kUsualQuietZone) return false;
    const QVMatrix& codeImage = m_area.codeImage;
    // The probe runs in the area's image, where the band's coordinates are first mapped. The deblurrer may have
    // resampled the band; its middle row and last column are taken back to the band's own pixels, as the reading's
    // points are: at the resampled image's size the probe would run past the band.
    // A code image of another size than the area's image is not the one the band was cut from: the band's points do
    // not map into it, so no quiet zone is measured there and the reading stays.
    if (codeImage.empty() || codeImage.GetCols() != m_area.imageWidth || codeImage.GetRows() != m_area.imageHeight ||
        result.points.empty()) {
      return false;
    }
    const float scale = m_deblurrer.m_scale;
    const float middle = m_deblurrer.m_image.GetRows() / 2.0f / scale;
    const float outside = result.reversed ? (m_deblurrer.m_image.GetCols() - 1) / scale : 0.0f;
    const auto toImage = [&](float x, float y) {
      return m_placement.toSource.Map(QVPoint{MathUtils::trunc(x), MathUtils::trunc(y) + m_placement.top});
    };
    const QV_BinaryImageProbeLine probe(codeImage, toImage(result.points[0].x, middle), toImage(outside, middle));
    const auto& runs = probe.GetSegmentInfoVector();
    const double moduleWidth = m_deblurrer.m_bars.front().localModuleSize / scale;
    return !runs.empty() && runs.front().length < moduleWidth * specification->minQuietZoneWidth;
  }

  OneD_Debluring& m_deblurrer;
  const QCR_CodeArea& m_area;
  int& m_moduleSize;
  const DecodeHints& m_hints;
  const BandPlacement& m_placement;
  std::vector<OnedPossibleFormatEntry> m_entries;
  std::vector<KeptDeblurResult> m_kept;
  QVRef<codec::Result> m_out;
  int m_afterStepZero = 0;
  int m_afterModeOne = 0;
  int m_afterModeSix = 0;
  std::vector<LatticeSegment> m_segments;
  std::vector<OnedDeblurTriesCandidate> m_candidates;  // of the step being run
  std::optional<int> m_readGroup;                      // the pair of ends of the first hypothesis that read
};

}  // namespace

// The module grid sits right when every element of the reading peaks inside its module. Otherwise the summed
// offsets of each half say which way that end of the hypothesis is off; the hypothesis with that end moved by a
// module is appended, unless another hypothesis from the same guard already lies that way.
int JudgeLatticeShift(std::span<const OnedDeblurBar> bars, const ModuleGrid& grid,
                      std::vector<LatticeSegment>& segments, size_t segmentIndex) {
  std::array<int, 2> offsets{0, 0};
  for (size_t i = 0; i + 1 < bars.size(); ++i) {
    const int m = bars[i].elementIndex;
    // A record of no module (-1) is passed over; so is an index past the grid, which the deblurrer never gives: such a
    // record would tell nothing of the shift.
    if (m < 0 || m >= static_cast<int>(grid.size())) continue;
    const LatticeModule& module = grid[m];
    const int p = module.peakPosition;
    if (p >= module.firstPixel && p <= module.lastPixel) continue;
    offsets[i < kLeftHalfElements ? 0 : 1] += p - (module.firstPixel + module.lastPixel) / 2;
  }
  if (offsets[0] == 0 && offsets[1] == 0) return kLatticeConfidence;
  bool shifted = false;
  const LatticeSegment segment = segments[segmentIndex];
  for (int end = 0; end < 2; ++end) {
    const int offset = offsets[end];
    if (offset == 0 || (end == 0 ? segment.startShift : segment.endShift) != 0) continue;
    const auto mark = [end](const LatticeSegment& s) { return end == 0 ? s.startPixel : s.endPixel; };
    const auto value = [end](const LatticeSegment& s) { return end == 0 ? s.startModule : s.endModule; };
    const bool hasNeighbour = std::ranges::any_of(segments, [&](const LatticeSegment& other) {
      if (&other == &segments[segmentIndex] || mark(other) != mark(segment)) return false;
      return offset > 0 ? value(other) < value(segment) - kNeighbourShift
                        : value(other) > value(segment) + kNeighbourShift;
    });
    if (hasNeighbour) {
      shifted = true;
      continue;
    }
    LatticeSegment moved = segment;
    float& movedValue = end == 0 ? moved.startModule : moved.endModule;
    movedValue += offset > 0 ? -1.0f : 1.0f;
    const bool fits = end == 0 ? movedValue > 0 && movedValue < kLastStartModule
                               : movedValue > kFirstEndModule && movedValue < kEanModules;
    if (!fits) continue;
    segments.push_back(moved);
    shifted = true;
  }
  return shifted ? kShiftedLatticeConfidence : kLatticeConfidence;
}

// A refit is tried once outside its own steps. Step 0 opens a try and reads with it whatever the flag says; a try gets
// its deblurrer new or reset, so the flag is clear there in any case.
bool SkipsRefitReading(int step, int mode, bool refitTried) {
  return mode == 3 && step != 0 && step != 3 && step != 5 && refitTried;
}

// A reading above 70 ends the try at once; one at or below it is kept for the end, and one below 35 not at all.
DeblurConfidence JudgeDeblurConfidence(int confidence) {
  if (confidence < kLeastKeptConfidence) return DeblurConfidence::Dropped;
  return confidence > kDecisiveConfidence ? DeblurConfidence::Decisive : DeblurConfidence::Kept;
}

// In a band of many bar records a reading must span most of them: one that spans few read a part of a longer symbol.
bool SpansTooFewOfManyRecords(int records, int firstBar, int lastBar) {
  constexpr int kManyRecords = 150;
  constexpr double kLeastCoverage = 0.85;
  return records > kManyRecords && std::abs(lastBar - firstBar) < kLeastCoverage * records;
}

// A later reading takes the place of an earlier one only when strictly more confident; confidence 0 never wins.
QVRef<codec::Result> BestKeptDeblurResult(const std::vector<KeptDeblurResult>& kept) {
  QVRef<codec::Result> best;
  for (const KeptDeblurResult& entry : kept) {
    if (entry.result->confidence > (best ? best->confidence : 0)) best = entry.result;
  }
  return best;
}

void LogDeblurCounts(size_t candidate, const std::vector<DeblurElement>& elements) {
  constexpr int kCountsLogLevel = 10;
  if (!QVLog::AllowLogging(kCountsLogLevel, kLogText)) return;
  std::string counts;
  std::string altCounts;
  for (const DeblurElement& element : elements) {
    counts += std::to_string(element.count) + ", ";
    altCounts += std::to_string(element.altCount) + ", ";
  }
  const int index = static_cast<int>(candidate);
  QVLog::WriteTextLog(9, "deblur try idx %d, result : %s", index, counts.c_str());
  QVLog::WriteTextLog(9, "deblur try idx %d, result : %s", index, altCounts.c_str());
}

// An area marked as one whose module size is already measured would be tried with the module steps only (the fitted
// step without its fallback modes, then the EAN step); nothing marks an area so, a positive size included (see
// `QCR_CodeArea::moduleSize`), and every area takes the steps of its level.
std::vector<int> ListOnedDeblurSteps(const OnedTrySetup& setup) {
  if (setup.probing) return {kLatticeStep};
  std::vector<int> steps;
  if (setup.level >= 2) {
    steps = {0, 1};
    if (setup.level >= 3) steps.push_back(2);
  } else if (setup.level == 1) {
    steps = {1};
  }
  if (setup.eanUpcLikely) {
    steps.push_back(5);
  } else if (setup.level >= 4) {
    steps.push_back(3);
    steps.push_back(5);
  }
  return steps;
}

QVRef<codec::Result> TryOnedDeblurDecode(OneD_Debluring& deblurrer, const QCR_CodeArea& area, int& moduleSize,
                                         const DecodeHints& hints, const OnedTrySetup& setup,
                                         const BandPlacement& placement) {
  deblurrer.m_codeArea = &area;
  deblurrer.m_areaFlag = setup.equalized;
  return OnedDeblurTry(deblurrer, area, moduleSize, hints, placement).Run(setup);
}

}  // namespace quorvex::qcr
