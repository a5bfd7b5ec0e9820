/*
 * Reads a Micro QR symbol from a blurred crop by fitting a module grid to the image and
 * classifying each module by its grey level. The finder at the top left gives the module size, the
 * number of fitted grid lines gives the symbol's dimension, and modules whose colour is known in
 * advance calibrate the rest. The steps depend on each other through members: grid positions, then
 * sampled modules, then the bit matrix, then the result. A step that fails ends the run and leaves
 * no result.
 */
#include "symbology/qr/micro_qr_deblurrer.h"

#include <algorithm>
#include <cstdlib>

#include "quorvex/barcode_format.h"
#include "symbology/qr/deblur_finder.h"
#include "symbology/qr/deblur_steps.h"
#include "symbology/qr/decoder.h"
#include "symbology/qr/micro_qr_sampler.h"
#include "symbology/qr/qr_result_rating.h"
#include "symbology/twod/deblur/profile_statistics.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

constexpr int kMicroQrDeblurrerMaxRectificationPasses = 2;
// The area has to be a tight crop: at most this many modules across its smaller side.
constexpr float kMicroQrDeblurrerMaxModulesAcross = 30;
// An M1 symbol is 11 modules across.
constexpr float kMicroQrDeblurrerMinModulesAcross = 10;
constexpr float kMicroQrDeblurrerFinderModules = 7;
constexpr int kMicroQrDeblurrerFinderCentre = 3;
constexpr int kMicroQrDeblurrerMinDimension = 11;
constexpr int kMicroQrDeblurrerMaxDimension = 17;
// Half the modules beyond the finder and its separator, 0 for M1 to 3 for M4, give twice the symbol's number.
constexpr int kMaxSizeSteps = 11;

// The finder's ring of light modules and the dark ones around and inside it, by their distance from its centre.
ModuleColorStatus FinderColour(int row, int column) {
  // The larger of the two offsets makes square rings: (1, 1) is at distance 2 and light, (0, 3) at
  // 3 and dark, (2, 2) at 1 and dark.
  const int ring =
      std::max(std::abs(row - kMicroQrDeblurrerFinderCentre), std::abs(column - kMicroQrDeblurrerFinderCentre));
  return ring == 2 ? ModuleColorStatus::Light : ModuleColorStatus::Dark;
}

}  // namespace

DeblurMicroQRCode::DeblurMicroQRCode(const DeblurAreaRequest& request)
    : Deblur2DBase(request.image, &request.hints, request.rect, kMicroQrDeblurrerMaxRectificationPasses, true),
      m_inputModuleSize(request.moduleSize) {
  timeout = request.hints.timeoutChecker;
  mirrorMode = MirrorModeOf(&request.hints);
}

DeblurMicroQRCode::~DeblurMicroQRCode() = default;

bool DeblurMicroQRCode::Run() {
  if (!PrepareDeblurSymbol(*this, m_inputModuleSize,
                           {kMicroQrDeblurrerMinModulesAcross, kMicroQrDeblurrerMaxModulesAcross}, family::kMicroQr)) {
    return false;
  }
  // FitGrid moves the top and left of this copy to the finder, and rect itself stays as it was.
  // The copy is taken after the preparation, which works on this object.
  m_bounds = rect;
  if (!FitGrid()) return false;
  m_moduleInfo = SampleModuleGrid(*this);
  if (IsNeedExiting()) return false;
  // The callbacks depend on each other: ClassifyModules fills the bit matrix that SampleAndDecode
  // reads.
  return DecodeModuleGrid(
      *this, m_moduleInfo, [this] { return ClassifyModules(); }, [this] { SampleAndDecode(); });
}

bool DeblurMicroQRCode::FitGrid() {
  // The search window is seven modules square at the area's top left, so the finder is expected in
  // that corner.
  const int reach = MathUtils::round(kMicroQrDeblurrerFinderModules * moduleSize);
  DeblurRect window{rect.top, rect.top + reach, rect.left, rect.left + reach};
  const auto finder = LocateDeblurFinder(workImage, timeout, moduleSize, FinderSearch::MicroQR, window);
  if (!finder) return false;
  moduleSize = finder->moduleSize;
  m_finderModuleSize = RobustMeanOfPositives(finder->lineModuleSizes.values);
  const float f = m_finderModuleSize;
  if (f < 0) return false;
  m_bounds.top = window.top;
  m_bounds.left = window.left;

  // A coarse check of the size before the costlier grid fit. With N modules each way this is N / 2
  // - 4.5: 11 modules give 1 and so 2 steps, 17 give 4 and 8 steps, while 21 give 6 and 12 steps
  // and are refused. The dimension itself comes from the fitted lines below.
  const float sizeSteps = static_cast<float>(m_bounds.Width() + m_bounds.Height()) * (0.25f / f) - 4.5f;
  const int steps = 2 * MathUtils::round(sizeSteps);
  if (steps < 0 || steps > kMaxSizeSteps) return false;

  const AxisSizes sizes{{f, f}};
  const BandPair bands = CreateRegionsOfInterestForRect(workImage, m_bounds, sizes);
  if (IsNeedExiting()) return false;
  const bool wideValley = HasWideValleys(bands, f);
  for (GridAxis axis : kGridAxes) positions[axis].clear();
  FitGridPositions(m_bounds, sizes, bands, positions,
                   {.snap = wideValley ? GridSnap::Peaks : GridSnap::ValleyMidpoints});

  const auto lineCount = static_cast<float>(positions[GridAxis::Rows].size() + positions[GridAxis::Columns].size());
  // N modules have N + 1 lines each way, 2N + 2 in all, and (2N - 2) / 4 doubled plus 1 is N
  // again. For 13 modules, 28 lines give 6 and 13; with one line missed, 5.75 still rounds to 6.
  // The result is always odd, as Micro QR dimensions are.
  const int dimension = 2 * MathUtils::round((lineCount - 4) * 0.25f) + 1;
  if (dimension < kMicroQrDeblurrerMinDimension || dimension > kMicroQrDeblurrerMaxDimension) return false;
  // Both axes get the same dimension, since the symbol is square, even if one had more lines
  // fitted than the other.
  RegularizeGridPositions(m_bounds, {{dimension, dimension}}, positions, RegularizeMode::Even);
  if (IsNeedExiting()) return false;
  return HasRoomForModules(positions);
}

// Writes the colours that every Micro QR symbol has in its finder and timing modules before the
// grey levels are calculated. Those levels then score the modules, and the colours are resolved
// last, so the order of the calls matters.
bool DeblurMicroQRCode::ClassifyModules() {
  ImageModuleInfo& info = *m_moduleInfo;
  for (int row = 0; row < static_cast<int>(kMicroQrDeblurrerFinderModules); ++row) {
    for (int column = 0; column < static_cast<int>(kMicroQrDeblurrerFinderModules); ++column) {
      if (info.Contains(row, column)) info.SetStatus(row, column, FinderColour(row, column));
    }
  }
  // The timing modules alternate from the light separator at index 7 on.
  for (int i = static_cast<int>(kMicroQrDeblurrerFinderModules); i < info.Rows(); ++i) {
    // Timing runs along row 0 and column 0, unlike in a full QR symbol. Odd indices are light, so
    // index 8 is dark, and so is the last one, 10 in an M1 symbol.
    const ModuleColorStatus colour = i % 2 == 1 ? ModuleColorStatus::Light : ModuleColorStatus::Dark;
    if (info.Contains(0, i)) info.SetStatus(0, i, colour);
    if (info.Contains(i, 0)) info.SetStatus(i, 0, colour);
  }
  info.SetMarkedFamily(family::kMicroQr);
  ModuleGreyLevels levels;
  info.CalcMicroQRPatternGreyLevels(levels);
  info.ScoreModules(levels);
  info.ResolveModuleColors();
  if (IsNeedExiting()) return false;
  m_moduleMatrix = ModuleMatrixOf(info);
  return true;
}

void DeblurMicroQRCode::SampleAndDecode() {
  // The decoder may turn the matrix it is given, so it works on a copy. SamplingConfidence reads
  // m_moduleMatrix afterwards and needs it to match the grid positions.
  codec::BitMatrix decodedBits = m_moduleMatrix;
  const auto decoded = codec::qrcode::DecodeMicroQRBitMatrix(mirrorMode, decodedBits);
  if (!decoded) return;
  auto decodedResult = MakeRef<codec::Result>(decoded->text, decoded->rawBytes, codec::ByteArray(),
                                              std::vector<codec::ResultPoint>(4), BF_MICRO_QR, 1, width, height, 0);
  decodedResult->confidence = CalcReadConfidence(RateMicroQRSymbol(*decoded), SamplingConfidence(), *decoded);
  // The result keeps the modules as the picture shows them, not the decoder's turned copy of a mirrored symbol.
  decodedResult->moduleMatrix = m_moduleMatrix;
  decodedResult->mirrored = decoded->mirrored;
  result = std::move(decodedResult);
}

// Samples the work image again through the fitted grid and scores how well its greys agree with
// the classified modules. When the grid or the transform is unusable, it returns the score that
// stands for no lowering, so the read is kept.
int DeblurMicroQRCode::SamplingConfidence() const {
  const int dimension = m_moduleMatrix.getWidth();
  const std::vector<int>& rows = positions[GridAxis::Rows];
  const std::vector<int>& columns = positions[GridAxis::Columns];
  // The grid always has a line beyond the last module; without it there is nothing to sample through.
  if (static_cast<int>(std::min(rows.size(), columns.size())) <= dimension) return codec::kUnloweredSamplingScore;
  const auto corner = [&](int row, int column) {
    return QVPointF(static_cast<float>(columns[column]), static_cast<float>(rows[row]));
  };
  const QCRMicroQRModuleSampler sampler(workImage, workImage, hints);
  const auto transform = sampler.CreateTransform(corner(0, 0), corner(0, dimension), corner(dimension, 0),
                                                 corner(dimension, dimension), dimension, dimension);
  return transform ? ScoreModulesOnGrey(sampler, *transform, m_moduleMatrix) : codec::kUnloweredSamplingScore;
}

QVRef<codec::Result> DeblurMicroQRArea(const DeblurAreaRequest& request) {
  DeblurMicroQRCode deblurrer(request);
  // The return value is not needed, since a run that fails leaves the result unset and the caller
  // gets an empty reference.
  deblurrer.Run();
  return deblurrer.result;
}

}  // namespace quorvex::qcr
