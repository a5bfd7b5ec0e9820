#include "bounds/datamatrix/datamatrix_side.h"

#include <algorithm>

#include "bounds/probes/pixel_profile.h"

namespace quorvex::qcr {
namespace {

// Deeper and outer lines are spaced by this share of the side's length.
constexpr float kSpacingShare = 0.07f;

bool IsHalfTiming(SideType type) { return type == SideType::TimingOnFirstHalf || type == SideType::TimingOnSecondHalf; }

// A dotted or scratched symbol has specks of background in its modules. Closes gaps of growing width for as long as
// about half of the line stays background, and looks for regular runs.
std::optional<ModuleSizeEstimate> FindTimingAcrossGaps(const QV_BinaryImageProbeLine& line, int moduleValue) {
  constexpr int kMinRuns = 8;
  constexpr int kMinScore = 81;
  const std::vector<SegmentInfo>& runs = line.GetSegmentInfoVector();
  if (runs.empty()) return std::nullopt;
  const int longest = std::ranges::max(runs, {}, &SegmentInfo::length).length;
  for (int gap = 3; 2 * gap < longest; gap *= 2) {
    int background = 0;
    for (const SegmentInfo& run : runs) background += run.color != moduleValue && run.length > gap ? run.length : 0;
    if (background < 0.4f * line.GetRealLength()) break;
    if (background > 0.6f * line.GetRealLength()) continue;
    std::vector<SegmentInfo> merged = runs;
    MergeNarrowProbeLineRuns(merged, moduleValue == kInk ? gap : 0, moduleValue == kInk ? 0 : gap);
    const ModuleSizeEstimate estimate = EstimateModuleSizeAlongLine(merged, {.minCount = kMinRuns});
    if (estimate.score >= kMinScore) return estimate;
  }
  return std::nullopt;
}

}  // namespace

QV_BinaryImageProbeLine DataMatrixSide::Probe(const QV_LineSegmentEnhanced& line, bool bridgeGaps) const {
  ScanParameters parameters(*m_image, line);
  if (bridgeGaps) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  return QV_BinaryImageProbeLine(parameters);
}

const QV_BinaryImageProbeLine& DataMatrixSide::GetSideProbeLine(int distance, bool bridgeGaps) {
  const auto [entry, isNew] = m_lines.try_emplace({distance, bridgeGaps});
  if (isNew) entry->second = Probe(m_quad.GetTranslatedEdge(0, EdgeMove::Inward, distance), bridgeGaps);
  return entry->second;
}

SideLineVerdict DataMatrixSide::JudgeSideLine(const QV_BinaryImageProbeLine& line, SideType expected) const {
  SideLineVerdict verdict = JudgeTimingPatternRuns(line.GetSegmentInfoVector(), line.GetPixelLength(), m_moduleValue);
  if (verdict.type == SideType::Unknown && expected == SideType::Timing) {
    if (const auto estimate = FindTimingAcrossGaps(line, m_moduleValue)) {
      verdict = {SideType::Timing, estimate->moduleSize, verdict.coverage, estimate->score};
    }
  }
  return verdict;
}

void DataMatrixSide::TakeVerdict(const QV_BinaryImageProbeLine& line, SideType expected, SideFinding& finding) {
  const SideLineVerdict verdict = JudgeSideLine(line, expected);
  finding.type = verdict.type;
  finding.thickness = verdict.moduleSize;
  finding.score = verdict.score;
  m_coverage = std::max(m_coverage, verdict.coverage);
}

SideFinding DataMatrixSide::AnalyseSideAtDistance(int distance, bool bridgeGaps, SideType expected) {
  constexpr float kTinyModule = 2.0f;
  constexpr float kMinInnerRunShare = 0.3f;
  const auto [entry, isNew] = m_findings.try_emplace({distance, bridgeGaps});
  SideFinding& finding = entry->second;
  if (!isNew) return finding;

  // The distance and gap mode of every judgement are recorded, whatever the line shows: a side left at a half timing
  // pattern is looked behind from the line that showed it, and a solid or timing side from the line that found it.
  finding.distance = distance;
  finding.bridgeGaps = bridgeGaps;
  const QV_BinaryImageProbeLine& line = GetSideProbeLine(distance, bridgeGaps);
  TakeVerdict(line, expected, finding);
  if (finding.type == SideType::Solid) {
    MeasureSolidSide(finding, expected);
  } else if (finding.type == SideType::Timing && finding.thickness < kTinyModule) {
    // The ragged edge of a solid area alternates too, but has nothing busy behind it. Lines lie at whole-pixel
    // distances, so twice the module size is cut to whole pixels, as the deeper lines of a solid side are.
    const int innerRuns = GetSideProbeLine(distance + MathUtils::trunc(2 * finding.thickness), bridgeGaps).RunCount();
    if (innerRuns < kMinInnerRunShare * line.RunCount()) finding.type = SideType::Unknown;
  } else {
    TurnOntoTiming(finding, expected);
  }
  return finding;
}

// Measures how deep the side stays solid, in a coarse and then a finer round. Ink that goes on both inward and outward
// is no finder side.
void DataMatrixSide::MeasureSolidSide(SideFinding& finding, SideType expected) {
  constexpr int kDeeperLines = 4;
  constexpr int kNearlySolidCoverage = 80;
  const QV_BinaryImageProbeLine& first = GetSideProbeLine(finding.distance, finding.bridgeGaps);
  const int runLimit = first.RunCount() + std::max(5, first.RunCount() / 5);
  float step = std::max(1.0f, kSpacingShare * first.GetRealLength());
  finding.thickness = -1.0f;
  for (int round = 0; round < 2 && (round == 0 || step >= 2); ++round, step /= 2) {
    int breaks = 0;
    float depth = 0;
    for (int i = 1; i <= kDeeperLines; ++i) {
      // Lines are kept by whole-pixel distance, so a deeper line lies at the truncated depth.
      const QV_BinaryImageProbeLine& line = GetSideProbeLine(finding.distance + MathUtils::trunc(i * step), false);
      const SideLineVerdict verdict = JudgeSideLine(line, expected);
      m_coverage = std::max(m_coverage, verdict.coverage);
      if (verdict.type != SideType::Solid &&
          (verdict.coverage <= kNearlySolidCoverage || line.RunCount() >= runLimit)) {
        ++breaks;
      } else if (breaks == 0) {
        depth = i * step;
      }
    }
    if (round == 0 && breaks < 2 && !HasClearOutside(finding.bridgeGaps)) {
      finding.type = SideType::Unknown;
      return;
    }
    if (depth > 0) finding.thickness = std::max(finding.thickness, depth);
  }
}

// A line that has the timing pattern on one half only is turned inward about that end.
void DataMatrixSide::TurnOntoTiming(SideFinding& finding, SideType expected) {
  constexpr int kMaxTurns = 4;
  if (!IsHalfTiming(finding.type)) return;
  const int step = std::max(1, MathUtils::round(0.5f * finding.thickness));
  QV_Quad quad = m_quad;
  quad.TranslateEdge(0, EdgeMove::Inward, finding.distance);
  for (int turn = 0; turn < kMaxTurns && IsHalfTiming(finding.type); ++turn) {
    // Which way is inward follows from the winding of the quadrilateral, which also settles on which side of the edge
    // its far corners lie; no separate test of a corner is made.
    const Alignment pivot = finding.type == SideType::TimingOnFirstHalf ? Alignment::Start : Alignment::End;
    quad.SetEdge(0, quad.GetRotatedEdge(0, pivot, EdgeMove::Inward, step));
    TakeVerdict(Probe(quad.GetEdge(0), finding.bridgeGaps), expected, finding);
  }
}

bool DataMatrixSide::HasClearOutside(bool bridgeGaps) {
  constexpr int kOuterLines = 5;
  constexpr int kMinClearLines = 3;
  constexpr float kMaxModuleRatio = 0.2f;
  const int step = std::max(1, MathUtils::trunc(kSpacingShare * m_quad.GetEdge(0).GetRealLength() / kOuterLines));
  int clearLines = 0;
  for (int i = 1; i <= kOuterLines && clearLines < kMinClearLines; ++i) {
    clearLines += GetSideProbeLine(-i * step, bridgeGaps).IsValidInImgRange() &&
                  ModuleRatioAtDistance(-i * step, bridgeGaps) < kMaxModuleRatio;
  }
  return clearLines >= kMinClearLines;
}

float DataMatrixSide::ModuleRatioAtDistance(int distance, bool bridgeGaps) {
  const QV_BinaryImageProbeLine& line = GetSideProbeLine(distance, bridgeGaps);
  int modulePixels = 0;
  for (const SegmentInfo& run : line.GetSegmentInfoVector())
    modulePixels += run.color == m_moduleValue ? run.length : 0;
  return static_cast<float>(modulePixels) / line.GetPixelLength();
}

// Judged on the line at which the side was found: the lines nearer its edge showed no timing pattern, so their runs
// tell nothing of its regularity. A side taken over from the area's findings has no lines of its own and is not judged.
bool DataMatrixSide::HasUnevenRuns(const SideFinding& finding) {
  constexpr float kMaxLengthRatio = 2.5f;
  if (m_lines.empty()) return false;
  const std::vector<SegmentInfo>& runs = GetSideProbeLine(finding.distance, finding.bridgeGaps).GetSegmentInfoVector();
  if (runs.empty()) return false;
  const auto [shortest, longest] = std::ranges::minmax(runs, {}, &SegmentInfo::length);
  return longest.length > kMaxLengthRatio * shortest.length;
}

}  // namespace quorvex::qcr
