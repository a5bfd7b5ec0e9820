// The deblurrer's run: the working copy, the first grid and its reconciliation with a symbol size.

#include "symbology/datamatrix/deblurrer.h"

#include <algorithm>
#include <cmath>

#include "bounds/probes/pixel_profile.h"
#include "codemodel/code_area.h"
#include "platform/imaging/image_process.h"
#include "settings/format_specification.h"
#include "symbology/datamatrix/ortho_sampler.h"
#include "symbology/datamatrix/timing_runs.h"

namespace quorvex::qcr {
namespace {

using codec::datamatrix::SymbolSize;

// A symbol has at least a few modules a side; its module is at most a fifth of the rectangle.
constexpr int kMinModulesPerSide = 5;
// Binarisation of the work image: the local mean of 21 x 21 pixels, ink 10 levels darker.
constexpr int kDeblurrerThresholdBlock = 21;
constexpr int kDeblurrerThresholdCompensation = 10;
// A run-length module size above a quarter of the rectangle is no module size.
constexpr int kMaxRunLengthShare = 4;
// Both timing sides of a large symbol are counted when the image was straightened module by module.
constexpr int kLargeSymbolModules = 80;
constexpr int kCountTolerance = 4;
constexpr int kMinRectSide = 10;
// A module twice as high as wide on fewer than eight rows is half a module measured twice.
constexpr float kDoubledModuleRatio = 2.0f;
constexpr float kDoubledModuleMaxCount = 8.0f;
// Modules whose width and height differ by more than this are stretched square.
constexpr double kSquareTolerance = 0.91;
constexpr int kMaxGridModules = 160;
// Wide valleys between edges: the grid snaps onto the edges.
constexpr float kPeakModeValleyRatio = 1.0f;
// A side whose light level stays within this of every other side's dark level shows no light module.
constexpr int kSolidSideMargin = 5;
// The kind of a side that the area does not know.
constexpr SideType kUnknownSide = SideType::Unknown;

int DeblurrerPartitionModesOf(const DecodeHints* hints, bool& whole, bool& alignment) {
  int modes = 0;
  if (hints && hints->formatSpecification) {
    for (const PartitionMode mode : hints->formatSpecification->partitionModes) modes |= static_cast<int>(mode);
  }
  if (modes == 0)
    modes = static_cast<int>(PartitionMode::PM_WHOLE_BARCODE) | static_cast<int>(PartitionMode::PM_ALIGNMENT_PARTITION);
  whole = modes & static_cast<int>(PartitionMode::PM_WHOLE_BARCODE);
  alignment = modes & static_cast<int>(PartitionMode::PM_ALIGNMENT_PARTITION);
  return modes;
}

}  // namespace

void HalveDoubledModuleSizes(const DeblurRect& rect, AxisSizes& sizes) {
  float& sy = sizes[GridAxis::Rows];
  float& sx = sizes[GridAxis::Columns];
  if (sy > kDoubledModuleRatio * sx && rect.Height() / sy < kDoubledModuleMaxCount) sy *= 0.5f;
  if (sx > kDoubledModuleRatio * sy && rect.Width() / sx < kDoubledModuleMaxCount) sx *= 0.5f;
}

void TakeRunLengthModuleSizes(const DeblurRect& rect, RunLengthModuleSizes& runs, float& moduleSize) {
  if (runs.vertical > std::abs(rect.Height()) / kMaxRunLengthShare ||
      runs.horizontal > std::abs(rect.Width()) / kMaxRunLengthShare) {
    runs.horizontal = runs.vertical = moduleSize;
  }
  moduleSize = std::max((runs.horizontal + runs.vertical) * 0.5f, moduleSize);
}

bool WithinGridLimit(const AxisSizes& counts) {
  return std::ranges::all_of(
      kGridAxes, [&](GridAxis axis) { return 2 * MathUtils::round(counts[axis] * 0.5f) <= kMaxGridModules; });
}

DeblurDataMatrix::DeblurDataMatrix(const DeblurAreaRequest& request, bool oddSize, DataMatrixSize expected)
    : Deblur2DBase(request.image, &request.hints, request.rect, 2, false), m_oddSize(oddSize), m_expected(expected) {
  moduleSize = request.moduleSize;
  timeout = request.hints.timeoutChecker;
  mirrorMode = MirrorModeOf(&request.hints);
  DeblurrerPartitionModesOf(&request.hints, m_wholeBarcode, m_alignmentPartition);
  if (const QCR_CodeArea* area = request.hints.area) {
    const auto& sides = area->dataMatrix.sides;
    const auto unknown = std::find_if(sides.begin(), sides.end(), [](auto side) { return side.type == kUnknownSide; });
    if (unknown != sides.end()) m_codeAreaSide = static_cast<int>(unknown - sides.begin());
  }
}

QVRef<codec::Result> DeblurDataMatrixArea(const DeblurAreaRequest& request) {
  DeblurDataMatrix deblurrer(request, request.area.dataMatrix.oddSquare, request.dataMatrixSize);
  deblurrer.Run();
  return deblurrer.result;
}

bool DeblurDataMatrix::Run() {
  if (rect.top >= source->GetRows() || rect.bottom < 0 || rect.left >= source->GetCols() || rect.right < 0) {
    return false;
  }
  rect = rect.ClampedTo(source->GetCols(), source->GetRows());

  const int largerSide = std::max(rect.Height(), rect.Width());
  if (moduleSize < 1.0f || moduleSize > static_cast<float>(largerSide / kMinModulesPerSide)) {
    moduleSize = 1.0f;
    workImage = source->Clone();
  } else {
    PrepareWorkImage();
  }
  if (IsNeedExiting()) return false;

  const QVMatrix binary = QVThreshold::AdaptiveThshold(workImage, kDeblurrerThresholdBlock, kDeblurrerThresholdBlock,
                                                       kDeblurrerThresholdCompensation);
  if (TrySamplingRectangle(binary)) return true;

  AxisSizes sizes;
  BandPair bands;
  if (!PrepareGrid(binary, sizes, bands)) return false;
  const std::optional<CodeSide> solidSide = FindSolidSide();
  const AxisSizes firstSizes = sizes;
  const int tries = m_oddSize ? 2 : 1;
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) {
      m_oddSize = !m_oddSize;
      RefitGrid(bands, firstSizes, m_usePeaks ? GridSnap::Peaks : GridSnap::ValleyMidpoints, false);
    }
    if (const std::optional<bool> over = ReconcileAndDecode(bands, solidSide, sizes)) return *over;
  }
  return true;
}

// The code rectangle sampled as it stands, before any grid is measured.
bool DeblurDataMatrix::TrySamplingRectangle(const QVMatrix& binary) {
  QCR_CodeArea area(binary.GetCols(), binary.GetRows());
  area.SetVertices({QVPoint{rect.left, rect.top}, QVPoint{rect.right, rect.top}, QVPoint{rect.right, rect.bottom},
                    QVPoint{rect.left, rect.bottom}});
  area.moduleSize = moduleSize;
  // Without an area in the hints there are no size settings to copy.
  if (hints->area && hints->area->sizeSettings) {
    area.sizeSettings = MakeRef<BarcodeSizeSettings>(*hints->area->sizeSettings);
  }
  const DMOrthoSampler sampler(binary, workImage, hints, timeout, m_oddSize);
  m_sampled = sampler.SupplementLocationInfo(area);
  QVMatrix moduleImage;
  if (m_sampled && sampler.SampleBits(*m_sampled, moduleImage)) {
    m_primary = m_sampled->bits;
    m_alternative.reset();
    SampleAndDecode();
    return result != nullptr;
  }
  m_sampled.reset();
  return false;
}

// From the run lengths to the first fitted grid on the rectified work image.
bool DeblurDataMatrix::PrepareGrid(const QVMatrix& binary, AxisSizes& sizes, BandPair& bands) {
  RunLengthModuleSizes runs = EstimateModuleSizeByRunLengths(binary);
  if (IsNeedExiting() || runs.horizontal <= 0 || runs.vertical <= 0) return false;
  TakeRunLengthModuleSizes(rect, runs, moduleSize);
  const float horizontal = runs.horizontal, vertical = runs.vertical;

  const std::optional<AxisSizes> known =
      hints->deformationResisted ? MeasureTimingSides(binary, horizontal, vertical) : std::nullopt;

  AxisSizes followed{{vertical, horizontal}};
  if (!RectifyWorkImage(family::kDataMatrix, nullptr, &followed.values)) return false;
  if (rect.bottom < rect.top || rect.right < rect.left) return false;
  rect = rect.ClampedTo(WorkColumns(), WorkRows());
  if (std::abs(rect.Height()) < kMinRectSide || std::abs(rect.Width()) < kMinRectSide) return false;

  AxisSizes valleyRatios{};
  if (known) {
    sizes = *known;
  } else {
    const DeblurRect clamped = rect;
    RoiEstimate estimate;
    if (EstimateModuleSizeByRegionsOfInterest(workImage, rect, followed, estimate, timeout, corners,
                                              RoiEdgeMode::ClampOnly)) {
      sizes = estimate.moduleSizes;
    } else {
      rect = clamped;
      sizes = AxisSizes{{moduleSize, moduleSize}};
    }
    valleyRatios = estimate.valleyRatios;
  }

  HalveDoubledModuleSizes(rect, sizes);
  float& sy = sizes[GridAxis::Rows];
  float& sx = sizes[GridAxis::Columns];
  rect = rect.ClampedTo(WorkColumns(), WorkRows());
  if (sy <= 0 || sx <= 0) sy = sx = moduleSize;

  AxisSizes counts{{rect.Height() / sy, rect.Width() / sx}};
  // An expected size needs both of its counts: one of no rows would make the module height infinite.
  if (m_expected.IsKnown()) ReconcileWithExpectedSize(counts, sizes);
  MakeModulesSquare(counts, sizes);

  if (sy <= 0 || sx <= 0 || std::abs(rect.Height()) < kMinRectSide || std::abs(rect.Width()) < kMinRectSide) {
    return false;
  }
  if (!WithinGridLimit(counts)) return false;
  bands = CreateRegionsOfInterestForRect(workImage, rect, sizes);
  m_usePeaks = valleyRatios[GridAxis::Rows] + valleyRatios[GridAxis::Columns] > kPeakModeValleyRatio;
  FitGridPositions(rect, sizes, bands, positions,
                   {.snap = m_usePeaks ? GridSnap::Peaks : GridSnap::ValleyMidpoints, .roundSteps = false});
  return !IsNeedExiting();
}

// On an image straightened module by module, the timing sides of a large symbol can be counted.
std::optional<AxisSizes> DeblurDataMatrix::MeasureTimingSides(const QVMatrix& binary, float horizontal,
                                                              float vertical) const {
  const int minRun = static_cast<int>(std::max(vertical * 0.25f, 1.0f));
  const auto measure = [&](QVPoint from, QVPoint to, float shift) {
    QV_LineSegmentEnhanced side(from, to);
    side.TranslateBasedOnDirection(Direction::Right, MathUtils::round(shift * 0.5f));
    std::vector<int> runs =
        codec::datamatrix::RunsBetween(binary, side.Start(), side.End(), codec::datamatrix::LineEnd::Included);
    std::erase_if(runs, [&](int run) { return run <= minRun; });
    const ModuleSizeEstimate estimate = EstimateModuleSizeAlongLine(runs, {.toleranceFactor = -1.0f});
    return std::pair{static_cast<int>(runs.size()), estimate.moduleSize};
  };
  const auto [topCount, topSize] = measure({rect.left, rect.top}, {rect.right, rect.top}, vertical);
  const auto [rightCount, rightSize] = measure({rect.right, rect.top}, {rect.right, rect.bottom}, horizontal);
  if (topCount <= kLargeSymbolModules || rightCount <= kLargeSymbolModules) return std::nullopt;

  AxisSizes sizes;
  // As for the counts of the rectangle, an expected size counts only with both its rows and its columns.
  if (m_expected.IsKnown()) {
    if (std::abs(topCount - m_expected.columns) < kCountTolerance &&
        std::abs(rightCount - m_expected.rows) < kCountTolerance) {
      sizes = AxisSizes{
          {static_cast<float>(rect.Height()) / m_expected.rows, static_cast<float>(rect.Width()) / m_expected.columns}};
    } else {
      sizes = AxisSizes{{topSize, rightSize}};
    }
  } else {
    sizes = AxisSizes{{static_cast<float>(rect.Height()) / rightCount, static_cast<float>(rect.Width()) / topCount}};
  }
  if (sizes[GridAxis::Rows] > 0.0f) return sizes;
  return std::nullopt;
}

void DeblurDataMatrix::ReconcileWithExpectedSize(AxisSizes& counts, AxisSizes& sizes) {
  float& rows = counts[GridAxis::Rows];
  float& columns = counts[GridAxis::Columns];
  const float expectedRows = static_cast<float>(m_expected.rows);
  const float expectedColumns = static_cast<float>(m_expected.columns);
  AxisSizes scratch;
  MatchSymbolSize(counts, scratch, nullptr);

  const float height = static_cast<float>(rect.Height()), width = static_cast<float>(rect.Width());
  if (hints->deformationResisted && m_grid.rows == m_expected.rows && m_grid.columns == m_expected.columns) {
    rows = expectedRows;
    columns = expectedColumns;
    sizes = AxisSizes{{height / expectedRows, width / expectedColumns}};
    return;
  }
  const float aspect = height / width;
  const float expectedDistance = std::abs(expectedRows / expectedColumns - aspect);
  const float gridRatio = static_cast<float>(m_grid.rows) / static_cast<float>(m_grid.columns);
  const float gridDistance = std::abs(gridRatio - aspect);
  if (gridDistance > expectedDistance) {
    if (std::max(rows, columns) > 2 * std::max(expectedColumns, expectedRows)) rows = columns = std::min(rows, columns);
    const float larger = std::max(rows, columns);
    rows = larger * expectedRows / expectedColumns;
    columns = larger;
    sizes = AxisSizes{{height / rows, width / larger}};
  } else if (gridRatio > 0.8f && gridRatio < 1.2f && std::abs(rows - columns) > 0.25f * std::min(rows, columns)) {
    const float larger = std::max(rows, columns);
    rows = larger * gridRatio;
    columns = larger;
    sizes = AxisSizes{{height / rows, width / larger}};
  }
}

// Stretches the work image so that a module is as wide as it is high.
void DeblurDataMatrix::MakeModulesSquare(AxisSizes& counts, AxisSizes& sizes) {
  float& sy = sizes[GridAxis::Rows];
  float& sx = sizes[GridAxis::Columns];
  if (!(kSquareTolerance * sx > sy || kSquareTolerance * sy > sx)) return;
  const float ratio = (rect.Height() * counts[GridAxis::Columns] / counts[GridAxis::Rows]) / rect.Width();
  // The corners are scaled in the same single precision as the rectangle, so that both truncate alike.
  auto stretch = [&](float fx, float fy) {
    workImage = QVTransform::Scale(workImage, fx, fy);
    for (QVPoint* corner : {&corners.topLeft, &corners.topRight, &corners.bottomRight, &corners.bottomLeft}) {
      corner->x = static_cast<int>(corner->x * fx);
      corner->y = static_cast<int>(corner->y * fy);
    }
  };
  if (ratio > 1.0f) {
    stretch(ratio, 1.0f);
    rect.left = static_cast<int>(rect.left * ratio);
    rect.right = static_cast<int>(rect.right * ratio);
    sx = sy;
  } else {
    const float inverse = 1.0f / ratio;
    stretch(1.0f, inverse);
    rect.top = static_cast<int>(rect.top * inverse);
    rect.bottom = static_cast<int>(rect.bottom * inverse);
    sy = sx;
  }
}

void DeblurDataMatrix::RefitGrid(const BandPair& bands, const AxisSizes& sizes, GridSnap snap, bool roundSteps) {
  positions = {};
  FitGridPositions(rect, sizes, bands, positions, {.snap = snap, .roundSteps = roundSteps});
}

// The side of the solid finder edge: the one without light modules, else one whose edge turned out the other way
// round, else the one the area names.
std::optional<CodeSide> DeblurDataMatrix::FindSolidSide() const {
  for (const CodeSide side : kCodeSides) {
    const bool darkest = std::ranges::all_of(kCodeSides, [&](CodeSide other) {
      return other == side || sideState.levels[side].light < sideState.levels[other].dark + kSolidSideMargin;
    });
    if (darkest) return side;
  }
  constexpr SideArray<EdgePolarity> kDefaultPolarities{
      {EdgePolarity::LightBefore, EdgePolarity::LightAfter, EdgePolarity::LightAfter, EdgePolarity::LightBefore}};
  std::optional<CodeSide> reversed;
  for (const CodeSide side : kCodeSides) {
    if (sideState.polarities[side] != kDefaultPolarities[side]) reversed = side;
  }
  if (reversed) return reversed;
  if (m_codeAreaSide >= 0) return static_cast<CodeSide>(m_codeAreaSide);
  return std::nullopt;
}

}  // namespace quorvex::qcr
