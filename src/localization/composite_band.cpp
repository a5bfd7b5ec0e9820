#include "localization/composite_band.h"

#include <algorithm>
#include <optional>

#include "bounds/classify/format_classifier.h"
#include "codemodel/geometry.h"
#include "platform/analysis/probe_line.h"
#include "platform/analysis/uniform_bars.h"

namespace quorvex::qcr {
namespace {

using ProbeLine = QV_BinaryImageProbeLine;

// Seen along an edge of the area. The vertices run clockwise on screen, so the right of an edge is the inside: probe
// lines walk into the area from edges 0 and 2, and the band found is cut back to the opposite edge. The locators take
// the linear part and the stacked rows for one area, so both lie within it.
constexpr Direction kInward = Direction::Right;
constexpr Direction kOutward = Direction::Left;

// Without a module size, a module is taken for this share of the area's height.
constexpr float kModuleShareOfHeight = 0.025f;
constexpr int kSameBarsScore = 85;
constexpr std::array kEdgesAcrossBars{0, 2};

int Similarity(const ProbeLine& a, const ProbeLine& b) {
  return ProbeLine::GetSimilarityScoreForSegmet(a.GetSegmentInfoVector(), b.GetSegmentInfoVector());
}

bool HasMeasuredModuleSize(const QCR_CodeArea& area) { return area.moduleSize > 1 && !area.format.Is(family::kNone); }

float EstimateModuleSize(const QCR_CodeArea& area) { return area.GetEdge(1).GetRealLength() * kModuleShareOfHeight; }

bool HasBarsAlongEdge(const QVMatrix& image, QV_LineSegmentEnhanced line, int step) {
  constexpr int kMinRuns = 20;
  constexpr int kConfirmingLines = 3;
  line.TranslateBasedOnDirection(kInward, step);
  const ProbeLine first(image, line);
  if (first.RunCount() < kMinRuns) return false;
  for (int i = 0; i < kConfirmingLines; ++i) {
    line.TranslateBasedOnDirection(kInward, step);
    if (Similarity(first, ProbeLine(image, line)) < kSameBarsScore) return false;
  }
  return true;
}

// Turns the area so that the edge with bars along it is edge 0 or 2. False when no edge has any.
bool OrientByBars(const QVMatrix& image, QCR_CodeArea& area, int moduleSize) {
  for (int edge = 0; edge < 4; ++edge) {
    if (!HasBarsAlongEdge(image, area.GetEdge(edge), std::max(2, moduleSize / 2))) continue;
    if (edge % 2 == 1) area.ReorderVertices(1);
    return true;
  }
  return false;
}

bool MayHoldBothComponents(const QCR_CodeArea& area) {
  constexpr int kSurePdf417Confidence = 20;
  constexpr float kTallLinearModules = 20;
  switch (area.format.families) {
    case family::kNone:
    case family::kMicroPdf417:
      return true;
    case family::kDataBar:
      return area.scanRows.confirmed || area.scanRows.stacked;
    case family::kPdf417:
      return area.format.Confidence(family::kPdf417) < kSurePdf417Confidence;
    case family::kOneD:
      // Edge 1 over the module size, multiplied out: a module size of 0 passes and a negative one fails, as the
      // quotient would.
      return area.moduleSize >= 0 && area.GetEdge(1).GetRealLength() > kTallLinearModules * area.moduleSize;
    default:
      return false;
  }
}

int MeasureModuleSize(const QVMatrix& image, const QCR_CodeArea& area) {
  constexpr int kMinRuns = 19;
  if (HasMeasuredModuleSize(area)) return MathUtils::trunc(area.moduleSize);
  const int estimate = MathUtils::trunc(EstimateModuleSize(area));
  for (const int edge : kEdgesAcrossBars) {
    ScanParameters parameters(image, area.GetEdge(edge).Translated(kInward, estimate));
    parameters.firstRunColor = kInk;
    const ProbeLine row(parameters);
    if (row.RunCount() >= kMinRuns) return ModuleSizeOfRow(row.GetSegmentInfoVector(), estimate);
  }
  return estimate;
}

// The part of `line` between the edges next to `edge`; nothing once the line has left them.
std::optional<ProbeLine> ProbeBetweenSides(const QVMatrix& image, const QCR_CodeArea& area, int edge,
                                           const QV_LineSegmentEnhanced& line) {
  QVPoint from;
  QVPoint to;
  if (GetLineSegmentsIntersection(line, area.GetEdge(edge + 3), from) != SegmentCrossing::OnBoth ||
      GetLineSegmentsIntersection(line, area.GetEdge(edge + 1), to) != SegmentCrossing::OnBoth) {
    return std::nullopt;
  }
  return ProbeLine(image, from, to);
}

// Walks inward from an edge, over stacked rows that differ from each other, and gives the first of the rows that stay
// alike. The steps shrink as they do, to find where the linear part begins.
std::optional<ProbeLine> FindFirstLinearRow(const QVMatrix& image, const QCR_CodeArea& area, int edge, int step) {
  constexpr int kAlikeAboveScore = 75;
  constexpr int kMinLinearRuns = 21;
  constexpr int kBlankRuns = 10;
  constexpr int kFineStep = 2;
  constexpr int kEnoughAlikeRows = 3;
  constexpr int kMinRows = 6;

  QV_LineSegmentEnhanced line = area.GetEdge(edge).Translated(kInward, step);
  std::vector<ProbeLine> rows{ProbeLine(image, line)};
  if (JudgeUniformBarRuns(rows[0].GetSegmentInfoVector(), false, UniformityMode::ScoreBoth).uniform)
    return std::nullopt;

  const auto height = static_cast<float>(area.GetEdge(0).GetMidPoint().DistanceTo(area.GetEdge(2).GetMidPoint()));
  const int rowsInHeight = MathUtils::trunc(height / step);
  int alikeRows = 0;
  for (int move = step; alikeRows <= kEnoughAlikeRows;) {
    line.TranslateBasedOnDirection(kInward, move);
    std::optional<ProbeLine> row = ProbeBetweenSides(image, area, edge, line);
    if (!row) break;
    const int runCount = row->RunCount();
    const bool isAlike = Similarity(*row, rows.back()) > kAlikeAboveScore && runCount >= kMinLinearRuns;
    rows.push_back(std::move(*row));
    alikeRows = isAlike ? alikeRows + 1 : 0;
    if (alikeRows == 0) {
      move = step;
    } else if (alikeRows == 1) {
      move /= 2;
    } else if (alikeRows == 2) {
      line.TranslateBasedOnDirection(kOutward, move * 3 / 2);
      rows.pop_back();
      move = kFineStep;
    }
    const bool isBeyondArea = area.GetEdge(edge).CalcAbsDistanceToPoint(rows.back().GetMidPoint()) > height;
    const int rowCount = static_cast<int>(rows.size());
    if (runCount <= kBlankRuns || (rowCount > rowsInHeight && isBeyondArea) || rowCount > 1.5 * rowsInHeight) break;
  }
  if (alikeRows < kEnoughAlikeRows || std::ssize(rows) < kMinRows) return std::nullopt;
  return rows[rows.size() - alikeRows];
}

// The area from the bars of `row` to the far edge.
QVRef<QCR_CodeArea> CutBand(const QCR_CodeArea& area, const ProbeLine& row, int farEdge) {
  const std::vector<SegmentInfo>& runs = row.GetSegmentInfoVector();
  const QVPoint first = runs[runs.front().color == kPaper ? 1 : 0].startPoint;
  const QVPoint last = runs[runs.size() - (runs.back().color == kPaper ? 2 : 1)].endPoint;
  QV_LineSegmentEnhanced farSide(last, first);
  const int depth = MathUtils::trunc(farSide.CalcAbsDistanceToPoint(area.GetEdge(farEdge).GetMidPoint()));
  farSide.TranslateBasedOnDirection(Direction::Left, depth);
  auto band = area.Clone();
  band->SetVertices({first, last, farSide.Start(), farSide.End()});
  return band;
}

// True when no localization model serves linear codes, or when it finds the band too.
bool IsLinearBandConfirmedByModel(DP_BarcodeLocaterBase& locater, const QCR_CodeArea& band) {
  const QCR_DnnModel* models = locater.GetDecoder().dnnModel.get();
  if (!models || !models->GetLocalizationModel(BarcodeFormatContainer(family::kOneD))) return true;
  // The grey image is the locater's own, not one handed down by bound finding: bound finding takes its grey image
  // from the same processor, so both are one image, computed when it was not yet.
  return models->FilterCodeArea(locater.GetGrayscaleImage(), band);
}

// False when the band is neither DataBar nor another linear code.
bool ClassifyBand(DP_BarcodeLocaterBase& locater, const QVMatrix& image, QCR_CodeArea& band) {
  band.scanRows = {};
  const BarcodeFormatClassifier classifier(image, band, locater.GetBarcodeFormatIds(), &locater.GetTaskSetting());
  FormatFamily confirmed = family::kNone;
  for (const FormatFamily candidate : {family::kDataBar, family::kOneD}) {
    band.format.families = candidate;
    classifier.Classify(candidate);
    confirmed |= band.format.families & candidate;
  }
  band.format.families = confirmed;
  if (band.format.Has(family::kOneD) && !IsLinearBandConfirmedByModel(locater, band)) {
    // Bars that are surely alike, or stacked rows, stay; the model only keeps them from being confirmed.
    if (band.oneD.similarity == LineSimilarity::Strong || band.scanRows.stacked) {
      band.neuralVerdict = NeuralVerdict::AcceptedUnconfirmed;
    } else {
      band.format.Remove(family::kOneD);
    }
  }
  return band.format.Has(family::kOneD | family::kDataBar);
}

// Nothing when neither side has a band; a null area when the band that was found is of no use.
std::optional<QVRef<QCR_CodeArea>> SearchBand(DP_BarcodeLocaterBase& locater, const QVMatrix& image,
                                              const QCR_CodeArea& area) {
  constexpr int kMinStep = 4;
  // A band that fills more of a linear area than this is read with the area itself.
  constexpr float kMaxShareOfLinearArea = 0.8f;
  const float modulesPerStep = area.format.Is(family::kPdf417) ? 2.0f : 1.2f;
  const int step = std::max(kMinStep, MathUtils::trunc(MeasureModuleSize(image, area) * modulesPerStep));
  for (const int edge : kEdgesAcrossBars) {
    if (area.GetEdge(edge).GetPixelLength() == 1) return nullptr;
    const auto row = FindFirstLinearRow(image, area, edge, step);
    if (!row) continue;
    auto band = CutBand(area, *row, edge + 2);
    if (area.format.Is(family::kOneD) &&
        band->GetEdge(1).GetRealLength() >= kMaxShareOfLinearArea * area.GetEdge(1).GetRealLength()) {
      return nullptr;
    }
    const bool keepsFamily = area.format.Is(family::kDataBar) && !area.scanRows.stacked;
    return keepsFamily || ClassifyBand(locater, image, *band) ? band : nullptr;
  }
  return std::nullopt;
}

// A low strip of linear code along the top or the bottom of what was taken for MicroPDF417.
QVRef<QCR_CodeArea> SearchLinearStrip(const QVMatrix& image, const QCR_CodeArea& area, int moduleSize) {
  constexpr int kMinAlikeRows = 3;
  constexpr int kTooManyAlikeRows = 10;
  constexpr int kMinMove = 2;
  int move = moduleSize;
  for (const int edge : kEdgesAcrossBars) {
    QV_LineSegmentEnhanced line = area.GetEdge(edge).Translated(kInward, moduleSize);
    const ProbeLine first(image, line);
    int alikeRows = 0;
    do {
      line.TranslateBasedOnDirection(kInward, move);
      if (Similarity(first, ProbeLine(image, line)) >= kSameBarsScore) {
        ++alikeRows;
      } else {
        line.TranslateBasedOnDirection(kOutward, move);
        move /= 2;
      }
    } while (alikeRows < kTooManyAlikeRows && move >= kMinMove);
    if (alikeRows < kMinAlikeRows || alikeRows == kTooManyAlikeRows) continue;

    auto strip = MakeRef<QCR_CodeArea>(image.GetCols(), image.GetRows());
    strip->SetVertices({area.GetEdge(edge).Start(), area.GetEdge(edge).End(), line.End(), line.Start()});
    strip->format.families = family::kOneD | family::kDataBar;
    strip->format.SetConfidence(family::kOneD, 100);
    strip->localizationMode = area.localizationMode;
    strip->moduleSize = area.moduleSize;
    strip->angle = line.GetAngle();
    strip->codeImage = area.codeImage;
    strip->codeImageId = area.codeImageId;
    return strip;
  }
  return nullptr;
}

}  // namespace

int ModuleSizeOfRow(std::span<const SegmentInfo> runs, int estimate) {
  constexpr int kStartBarModules = 8;  // PDF417
  constexpr int kStartBarToSpaceRatio = 6;
  constexpr std::array kMicroPdf417RunCounts{21, 29, 37, 43, 51};
  constexpr int kRowAddressRuns = 6;
  constexpr double kRowAddressModules = 10;

  if (runs[0].length > kStartBarToSpaceRatio * runs[1].length) {
    return MathUtils::round(static_cast<double>(runs[0].length) / kStartBarModules);
  }
  const int count = static_cast<int>(runs.size()) - (runs.back().color == kPaper ? 1 : 0);
  if (std::ranges::count(kMicroPdf417RunCounts, count) > 0) {
    int width = 0;
    for (int i = 0; i < kRowAddressRuns; ++i) width += runs[i].length;
    return MathUtils::round(width / kRowAddressModules);
  }
  int narrowestBar = runs[0].length;
  for (const SegmentInfo& run : runs) {
    if (run.color == kInk) narrowestBar = std::min(narrowestBar, run.length);
  }
  return std::max(narrowestBar, estimate);
}

QVRef<QCR_CodeArea> SearchCompositeByProbeLines(DP_BarcodeLocaterBase& locater, QCR_CodeArea& area) {
  if (!(locater.GetBarcodeFormatIds() & BF_GS1_COMPOSITE) || !locater.contourImage || !area.IsConvex()) return nullptr;
  const QVMatrix& image = locater.contourImage->GetBinImg();
  const int moduleSize =
      std::max(2, MathUtils::trunc(HasMeasuredModuleSize(area) ? area.moduleSize : EstimateModuleSize(area)));
  if (area.format.Is(family::kNone) && !OrientByBars(image, area, moduleSize)) return nullptr;

  if (MayHoldBothComponents(area)) {
    if (auto band = SearchBand(locater, image, area)) return *band;
  }
  const bool isUndecidedMicroPdf417 = area.format.Is(family::kMicroPdf417) && area.pdf417.microPdf417Evidence == 0 &&
                                      area.oneD.similarity != LineSimilarity::Strong;
  return isUndecidedMicroPdf417 ? SearchLinearStrip(image, area, moduleSize) : nullptr;
}

}  // namespace quorvex::qcr
