#include "bounds/qr/qr_classifier.h"

#include <algorithm>
#include <limits>

#include "bounds/qr/qr_bounds.h"
#include "bounds/qr/qr_corner_search.h"
#include "bounds/quad_measures.h"
#include "codemodel/geometry.h"
#include "platform/analysis/probe_line_feature.h"

namespace quorvex::qcr {
namespace {

// Indices of the two timing lines of a corner.
constexpr int kTowardNext = 0;
constexpr int kTowardPrevious = 1;

// By how many corners the finder records are turned against the area's vertices.
int RecordRotation(const QCR_CodeArea& area) {
  double nearest = std::numeric_limits<double>::max();
  int rotation = 0;
  for (int record = 0; record < 4; ++record) {
    const CodeAreaFinderPattern& finder = area.qr.finders[record];
    for (int vertex = 0; vertex < 4 && finder.IsPresent(); ++vertex) {
      const double distance = TruncPoint(finder.centre).DistanceTo(area.GetVertex(vertex));
      if (distance >= nearest) continue;
      nearest = distance;
      rotation = (vertex + 4 - record) % 4;
    }
  }
  return rotation;
}

// A timing pattern leaves a finder pattern half a module from its inner corner.
QVPoint TimingStart(const CodeAreaFinderPattern& finder, int direction) {
  const QVPoint along = CornerFromInner(finder, direction == kTowardNext ? 3 : 1);
  return RoundPoint((ToFloat(CornerFromInner(finder, 0)) * 13 + ToFloat(along)) / 14);
}

// Tries the line at a few sideways shifts; where one shows the pattern at one end only, the given line is turned about
// that end instead. Every tried line is cut back to two guard lines, one through each end of the given line, so that
// shifts and turns keep its ends in place.
std::optional<CodeAreaFinderLine> ProbeTimingLine(const QVMatrix& image, const QV_LineSegmentEnhanced& line,
                                                  float moduleSize) {
  constexpr float kMinModuleToBridgeGaps = 6.0f;
  constexpr std::array kShiftSteps = {0, 1, -1, 2, -2};
  const int step = std::max(1, MathUtils::round(0.2f * moduleSize));
  const QVPoint delta = line.End() - line.Start();
  const QVPoint guardStep(std::abs(delta.y), -std::abs(delta.x));
  const QV_LineSegmentEnhanced startGuard(line.Start() + guardStep, line.Start());
  const QV_LineSegmentEnhanced endGuard(line.End() + guardStep, line.End());
  const auto probe = [&](QV_LineSegmentEnhanced& candidate) {
    if (const auto between = CutLineBetween(candidate, startGuard, endGuard)) candidate = *between;
    ScanParameters parameters(image, candidate);
    if (moduleSize >= kMinModuleToBridgeGaps) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
    return GetProbeLineFeatureType(QV_BinaryImageProbeLine(parameters));
  };

  // A line that shows no timing gives an empty result, not a record of unset values.
  for (int shift : kShiftSteps) {
    const QV_LineSegmentEnhanced shifted = line.Translated(Direction::Right, shift * step);
    QV_LineSegmentEnhanced tried = shifted;
    ProbeLineFeatureInfo feature = probe(tried);
    const ProbeLineFeatureType first = feature.type;
    const bool oneEnded = first == ProbeLineFeatureType::TimingAtEnd || first == ProbeLineFeatureType::TimingAtStart;
    for (size_t turn = 1; oneEnded && feature.type == first && turn < kShiftSteps.size(); ++turn) {
      tried = line;
      tried.RotateBasedOnDistance(kShiftSteps[turn] * step, true,
                                  first == ProbeLineFeatureType::TimingAtEnd ? Alignment::End : Alignment::Start);
      feature = probe(tried);
    }
    if (feature.type == ProbeLineFeatureType::Timing) {
      return CodeAreaFinderLine{tried.Start(), tried.End(), feature.moduleSize, feature.score};
    }
    if (oneEnded || first == ProbeLineFeatureType::Solid) break;
  }
  return std::nullopt;
}

template <typename Predicate>
std::optional<int> FirstCornerWhere(Predicate holds) {
  for (int corner = 0; corner < 4; ++corner) {
    if (holds(corner)) return corner;
  }
  return std::nullopt;
}

}  // namespace

QRCodeClassifier::QRCodeClassifier(const QVMatrix& binaryImage, const QCR_CodeArea& area,
                                   const QCR_BarcodeReaderTaskSetting* taskSetting)
    : SingleFormatClassifier(binaryImage, area), m_taskSetting(taskSetting) {
  // A corner without a finder pattern goes back to the area with a module size of 0.
  for (CodeAreaFinderPattern& finder : m_records.finders) finder.moduleSize = 0;
  const int rotation = RecordRotation(area);
  for (int record = 0; record < 4; ++record) {
    if (!area.qr.finders[record].IsPresent()) continue;
    const int corner = (record + rotation) % 4;
    CodeAreaFinderPattern& finder = m_records.finders[corner] = area.qr.finders[record];
    if (finder.score == 0) finder.score = 100;
    for (int direction : {kTowardNext, kTowardPrevious}) {
      const CodeAreaFinderLine& line = area.qr.timingLines[corner][direction];
      if (line.score > 0) m_records.timingLines[corner][direction] = line;
    }
  }
}

// -1 when neither end of the edge has a timing line.
int QRCodeClassifier::EdgeTimingScore(int edge) const {
  return std::max(m_records.timingLines[edge % 4][kTowardNext].score,
                  m_records.timingLines[NextEdge(edge)][kTowardPrevious].score);
}

// The better of the edge's timing lines, counted twice when it was seen running from one finder pattern to the other.
// The better one is chosen by its own score, before the doubling: the two lines of an edge come from one probe, with
// one score and one kind, unless a probe from a lone finder pattern has since replaced one of them; then the line
// that scores better counts, and on a tie the one held at the edge's first corner.
int QRCodeClassifier::WeightedEdgeTimingScore(int edge) const {
  const CodeAreaFinderLine& forward = m_records.timingLines[edge % 4][kTowardNext];
  const CodeAreaFinderLine& backward = m_records.timingLines[NextEdge(edge)][kTowardPrevious];
  const bool backwardIsBetter = backward.score > forward.score;
  const bool betweenFinders = backwardIsBetter ? m_timingBetweenFinders[NextEdge(edge)][kTowardPrevious]
                                               : m_timingBetweenFinders[edge % 4][kTowardNext];
  return std::max(EdgeTimingScore(edge), 0) * (betweenFinders ? 2 : 1);
}

int QRCodeClassifier::CountFindersFrom(int corner) const {
  return Finder(corner).IsPresent() + Finder(corner + 1).IsPresent() + Finder(corner + 2).IsPresent();
}

void QRCodeClassifier::Analyse() {
  if (m_records.FinderCount() < 3) SearchMissingFinders();
  // An edge's timing lines are counted right after its own probe, the only one that can change them. A pair of
  // finder patterns is always probed: only that probe could have found their timing line already. The count is not
  // brought up to date after the lone-finder probes, as nothing reads it then.
  // These two loops are `FindTimingLines`: they share the count of timing edges with the rest of the analysis.
  int timingEdges = 0;
  for (int edge = 0; edge < 4; ++edge) {
    if (Finder(edge).IsPresent() && Finder(edge + 1).IsPresent()) FindTimingBetweenFinders(edge);
    timingEdges += EdgeTimingScore(edge) >= 0;
  }
  for (int corner = 0; corner < 4 && m_records.FinderCount() < 3 && timingEdges < 2; ++corner) {
    if (m_foundByCornerSearch[corner]) FindTimingFromLoneFinder(corner);
  }
  // `DecideFinderArrangement` is these two lines: the choice of the first corner and its check of proportions.
  m_firstCorner = FindFirstCorner();
  if (m_firstCorner && !AreFindersInProportion(*m_firstCorner)) m_firstCorner.reset();
}

void QRCodeClassifier::SearchMissingFinders() {
  for (int corner = 0; corner < 4; ++corner) {
    if (Finder(corner).IsPresent()) continue;
    if (const auto finder = SearchFinderInCorner(m_image, QuadStartingAt(m_codeArea, corner), m_colors.bar)) {
      m_records.finders[corner] = *finder;
      m_foundByCornerSearch[corner] = true;
    }
  }
}

void QRCodeClassifier::FindTimingBetweenFinders(int edge) {
  CodeAreaFinderLine& forward = m_records.timingLines[edge][kTowardNext];
  CodeAreaFinderLine& backward = m_records.timingLines[NextEdge(edge)][kTowardPrevious];
  const QVPoint from = forward.IsPresent() ? forward.start : TimingStart(Finder(edge), kTowardNext);
  const QVPoint to = backward.IsPresent() ? backward.start : TimingStart(Finder(edge + 1), kTowardPrevious);
  if (from == to) return;
  const auto timing = ProbeTimingLine(m_image, {from, to}, (Finder(edge).moduleSize + Finder(edge + 1).moduleSize) / 2);
  if (!timing) return;
  forward = backward = *timing;
  std::swap(backward.start, backward.end);
  m_timingBetweenFinders[edge][kTowardNext] = m_timingBetweenFinders[NextEdge(edge)][kTowardPrevious] = true;
}

void QRCodeClassifier::FindTimingFromLoneFinder(int corner) {
  const CodeAreaFinderPattern& finder = Finder(corner);
  for (int direction : {kTowardNext, kTowardPrevious}) {
    const QVPoint start = TimingStart(finder, direction);
    const QVPoint side = CornerFromInner(finder, 0) - CornerFromInner(finder, direction == kTowardNext ? 1 : 3);
    if (const auto timing = ProbeTimingLine(m_image, {start, start + side * 2}, finder.moduleSize)) {
      m_records.timingLines[corner][direction] = *timing;
      m_timingBetweenFinders[corner][direction] = false;
    }
  }
}

// Three good finder patterns settle it; a good timing pattern can stand in for a doubtful one.
std::optional<int> QRCodeClassifier::FindFirstCorner() const {
  constexpr int kGoodFinderScore = 50;
  constexpr int kGoodTimingScore = 80;
  const auto good = [this](int corner) { return Finder(corner).score >= kGoodFinderScore; };
  const auto timed = [this](int edge) { return EdgeTimingScore(edge) >= kGoodTimingScore; };
  std::optional<int> first;
  int bestSum = 0;
  for (int c = 0; c < 4; ++c) {
    const int sum = Finder(c).score + Finder(c + 1).score + Finder(c + 2).score;
    if (!good(c) || !good(c + 1) || !good(c + 2) || sum <= bestSum) continue;
    bestSum = sum;
    first = c;
  }
  if (!first) first = FirstCornerWhere([&](int c) { return good(c) && good(c + 1) && timed(c + 1); });
  if (!first) first = FirstCornerWhere([&](int c) { return good(c) && timed(c) && good(c + 2); });
  if (!first) first = FirstCornerWhere([&](int c) { return good(c) && timed(c + 1) && good(c + 2); });
  if (!first) first = FirstCornerWhere([&](int c) { return timed(c) && timed(c + 1); });
  return first ? first : FindFirstCornerByEvidence();
}

// Adds up whatever scores there are.
std::optional<int> QRCodeClassifier::FindFirstCornerByEvidence() const {
  constexpr int kMinEvidence = 250;
  std::optional<int> best;
  int bestSum = kMinEvidence;
  for (int first = 0; first < 4; ++first) {
    int sum = 0;
    float smallest = std::numeric_limits<float>::max();
    float largest = 0;
    for (int corner = first; corner < first + 3; ++corner) {
      if (!Finder(corner).IsPresent()) continue;
      sum += Finder(corner).score;
      smallest = std::min(smallest, Finder(corner).moduleSize);
      largest = std::max(largest, Finder(corner).moduleSize);
    }
    for (int edge : {first, NextEdge(first)}) sum += WeightedEdgeTimingScore(edge);
    if (smallest <= largest / 2) sum /= 2;
    if (CountFindersFrom(first) == 3) sum *= 2;
    if (sum < bestSum) continue;
    bestSum = sum;
    best = first;
  }
  return best;
}

// The finder patterns of one symbol are all squeezed in about the same way.
bool QRCodeClassifier::AreFindersInProportion(int firstCorner) const {
  constexpr float kMaxSpread = 2.5f;
  float smallest = std::numeric_limits<float>::max();
  float largest = 0;
  for (int corner = firstCorner; corner < firstCorner + 3; ++corner) {
    if (!Finder(corner).IsPresent()) continue;
    // Started from the inner corner, the outline's first and third sides over its second and fourth give the
    // proportion for corners 1 and 3; corners 0 and 2 take it the other way up. Starting one corner later swaps the
    // two pairs of sides, so starting `corner + 1` after the inner corner gives each corner its own proportion.
    const QV_Quad outline = QuadStartingAt(QV_Quad(Finder(corner).corners), Finder(corner).innerCorner + corner + 1);
    const auto meanSide = [&](int edge) {
      const auto [shorter, longer] = EdgePairPixelLengths(outline, edge);
      return static_cast<float>((shorter + longer) / 2);
    };
    const float aspect = meanSide(0) / meanSide(1);
    smallest = std::min(smallest, aspect);
    largest = std::max(largest, aspect);
  }
  // Written as a division so that the test reads "within the spread"; it is the same as largest > 2.5 x smallest
  // failing.
  return largest / kMaxSpread <= smallest;
}

// A DataMatrix symbol may show a ring pattern by chance, but hardly right in a corner.
bool QRCodeClassifier::HasFinderInItsCorner() const {
  return FirstCornerWhere([this](int corner) {
           const CodeAreaFinderPattern& finder = Finder(corner);
           const float reach = finder.moduleSize * (static_cast<float>(finder.score * 0.01 - 0.5) + 5.0f);
           return finder.IsPresent() && m_codeArea.GetVertex(corner).DistanceTo(TruncPoint(finder.centre)) < reach;
         })
      .has_value();
}

bool QRCodeClassifier::ApplyToCodeArea(QCR_CodeArea& area) {
  constexpr int kMinTellingConfidence = 21;  // above 20
  area.qr.model1Enabled |= IsQRCodeModel1Enabled(m_taskSetting);
  if (m_records.FinderCount() == 0) {
    area.format.Remove(family::kAnyQr);
    return false;
  }

  float moduleSum = 0;
  for (const CodeAreaFinderPattern& finder : m_records.finders) moduleSum += finder.IsPresent() ? finder.moduleSize : 0;
  area.moduleSize = moduleSum / m_records.FinderCount();
  area.qr.finders = m_records.finders;
  area.qr.timingLines = m_records.timingLines;

  const bool complete = m_firstCorner && CountFindersFrom(*m_firstCorner) == 3;
  area.format.SetConfirmed(family::kQr, complete);
  if (complete) {
    // Whatever was found there is kept for the record, but no longer counts as a finder pattern.
    area.qr.finders[PreviousEdge(*m_firstCorner)].score = -1;
    area.format.Remove(family::kMicroQr);
  }
  const int confidence = std::ranges::max(m_records.finders, {}, &CodeAreaFinderPattern::score).score;
  for (FormatFamily kind : {family::kQr, family::kMicroQr}) {
    if (area.format.Has(kind)) area.format.SetConfidence(kind, confidence);
  }
  if (confidence >= kMinTellingConfidence && HasFinderInItsCorner()) area.format.Remove(family::kDataMatrix);
  return true;
}

}  // namespace quorvex::qcr
