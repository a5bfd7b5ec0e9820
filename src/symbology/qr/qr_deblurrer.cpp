/*
 * Reads a blurred QR Code in stages. Run finds the three finder patterns, takes the module size
 * and the symbol's bounds from them, fits grid lines within those bounds and samples the modules,
 * which are then classified, decoded and rated into `result`. If that gives no result, the version
 * is estimated and the alignment partition may follow. The stages hand on their data through
 * `positions`, m_finderModuleSize, m_moduleInfo and m_moduleMatrix, so their order in Run is
 * fixed.
 */
#include "symbology/qr/qr_deblurrer.h"

#include <algorithm>

#include "quorvex/barcode_format.h"
#include "symbology/qr/bit_matrix_parser.h"
#include "symbology/qr/deblur_finder.h"
#include "symbology/qr/deblur_steps.h"
#include "symbology/qr/deblur_version.h"
#include "symbology/qr/decoder.h"
#include "symbology/qr/qr_result_rating.h"
#include "symbology/qr/qr_sampler.h"
#include "symbology/qr/version.h"
#include "symbology/twod/deblur/profile_statistics.h"

namespace quorvex::qcr {
namespace {

using codec::qrcode::SymbolKind;

constexpr int kQrDeblurrerMaxRectificationPasses = 2;
// The area has to be a crop of the symbol: at most this many modules across its smaller side.
constexpr float kQrDeblurrerMaxModulesAcross = 300;
// Fewer modules than a version 1 symbol has between its finder patterns cannot be a QR Code.
constexpr float kQrDeblurrerMinModulesAcross = 16;
constexpr float kQrDeblurrerFinderModules = 7;
// The finder gaps may suggest a version somewhat beyond 40; the grid may not.
constexpr int kMaxGapDimension = 200;
constexpr int kMaxGridDimension = 181;
constexpr int kQrDeblurrerMinDimension = 21;
// A last line this close to the one before it was a stray transition.
constexpr double kMinLastGapModules = 0.4;
// The index is the version less 2, so 38 is version 40.
constexpr int kLastVersionIndex = 38;

void DropStrayLastLine(std::vector<int>& lines, float moduleSize) {
  const size_t count = lines.size();
  // A symbol has an odd number of modules across and so an even number of lines; an odd count
  // hints at one too many. With modules of 10 pixels, 23 lines whose last two are 3 pixels apart
  // become 22.
  if (count % 2 == 1 && count >= 2 && lines[count - 1] - lines[count - 2] < kMinLastGapModules * moduleSize) {
    lines.pop_back();
  }
}

}  // namespace

DeblurQRCode::DeblurQRCode(const DeblurAreaRequest& request, bool finderAnchored)
    : Deblur2DBase(request.image, &request.hints, request.rect, kQrDeblurrerMaxRectificationPasses, true),
      m_inputModuleSize(request.moduleSize),
      m_finderAnchored(finderAnchored),
      m_model1(request.area.qr.model1Enabled),
      m_partitionModes(PartitionModesOf(&request.hints)) {
  timeout = request.hints.timeoutChecker;
  mirrorMode = MirrorModeOf(&request.hints);
}

DeblurQRCode::~DeblurQRCode() = default;

bool DeblurQRCode::Run() {
  if (!PrepareDeblurSymbol(*this, m_inputModuleSize, {kQrDeblurrerMinModulesAcross, kQrDeblurrerMaxModulesAcross},
                           family::kQr))
    return false;
  m_qrBounds = rect;
  if (!LocateFinderPatterns() || !FitWholeSymbolGrid()) return false;
  m_moduleInfo = SampleModuleGrid(*this);
  if (IsNeedExiting()) return false;

  // A false return ends the run before the partition. The next condition has to read m_model1
  // after this step, because SampleAndDecode may clear it.
  if (m_partitionModes.wholeBarcode && !DecodeWholeSymbol()) return false;
  if (m_partitionModes.alignmentPartition && !result && !m_model1) {
    const VersionEvidence evidence = {Finder(QRFinder::TopRight), Finder(QRFinder::BottomLeft), m_finderModuleSize,
                                      static_cast<int>(positions[GridAxis::Rows].size())};
    if (const std::optional<int> version = EstimateDeblurVersion(workImage, evidence)) m_versionIndex = *version - 2;
    // An index of -1 is what version 1 gives, and also what a missing estimate leaves from the
    // initial value; neither goes on to the partition.
    if (m_versionIndex < 0 || m_versionIndex > kLastVersionIndex) return false;
    RunAlignmentPartition();
  }
  return true;
}

bool DeblurQRCode::LocateFinderPatterns() {
  const int reach = MathUtils::round(kQrDeblurrerFinderModules * moduleSize);
  std::array<DeblurRect, 3> windows = {DeblurRect{rect.top, rect.top + reach, rect.left, rect.left + reach},
                                       DeblurRect{rect.top, rect.top + reach, rect.right - reach, rect.right},
                                       DeblurRect{rect.bottom - reach, rect.bottom, rect.left, rect.left + reach}};
  std::array<float, 6> estimates{};
  for (int i = 0; i < 3; ++i) {
    const auto finder = LocateDeblurFinder(workImage, timeout, moduleSize, FinderSearch::QRCode, windows[i]);
    if (!finder) return false;
    m_finders[i] = finder->corners;
    // The size measured on one finder is the starting size for the next search, while `reach`
    // stays as computed from the size before the loop.
    moduleSize = finder->moduleSize;
    estimates[2 * i] = finder->lineModuleSizes[GridAxis::Rows];
    estimates[2 * i + 1] = finder->lineModuleSizes[GridAxis::Columns];
  }
  m_finderModuleSize = RobustMeanOfPositives(estimates);
  if (m_finderModuleSize < 0) return false;

  const DeblurRect& topLeft = windows[static_cast<int>(QRFinder::TopLeft)];
  const DeblurRect& topRight = windows[static_cast<int>(QRFinder::TopRight)];
  const DeblurRect& bottomLeft = windows[static_cast<int>(QRFinder::BottomLeft)];
  m_qrBounds = {(topLeft.top + topRight.top) / 2, bottomLeft.bottom, (bottomLeft.left + topLeft.left) / 2,
                topRight.right};
  // The two gaps between the finder patterns measure twice the dimension less 14 modules.
  const int gapVersion =
      MathUtils::round(static_cast<float>((bottomLeft.top - topLeft.bottom) + (topRight.left - topLeft.right)) *
                           (0.125f / m_finderModuleSize) -
                       0.75f);
  // For version v the gaps add up to 8v + 6 modules, and an eighth of that less 0.75 is v. Version
  // 1 has two gaps of 7 modules: 14 / 8 - 0.75 = 1. The limit lets the estimate reach 45 (197
  // modules) and refuses 46 (201).
  return 4 * gapVersion + 17 <= kMaxGapDimension;
}

bool DeblurQRCode::FitWholeSymbolGrid() {
  const float f = m_finderModuleSize;
  const AxisSizes sizes{{f, f}};
  m_rootBands = CreateRegionsOfInterestForRect(workImage, m_qrBounds, sizes);
  if (IsNeedExiting()) return false;
  m_wideValley = HasWideValleys(m_rootBands, f);

  for (GridAxis axis : kGridAxes) positions[axis].clear();
  FitGridPositions(m_qrBounds, sizes, m_rootBands, positions,
                   {.snap = m_wideValley ? GridSnap::Peaks : GridSnap::ValleyMidpoints});
  for (GridAxis axis : kGridAxes) DropStrayLastLine(positions[axis], f);

  const auto lineCount = static_cast<double>(positions[GridAxis::Rows].size() + positions[GridAxis::Columns].size());
  // Both axes are counted together, so a miscount on one is evened out by the other, and the
  // result has the form 4k + 1 that QR Code sizes have. With 22 lines each way: (44 - 4) / 8 = 5,
  // which gives 21 modules.
  const int dimension = 4 * MathUtils::round((lineCount - 4) * 0.125) + 1;
  if (dimension > kMaxGridDimension) return false;
  // Too few lines must not give a size below version 1: 18 lines each way come to 17 modules and
  // are raised to 21.
  const int working = std::max(kQrDeblurrerMinDimension, dimension);
  RegularizeGridPositions(m_qrBounds, {{working, working}}, positions,
                          m_finderAnchored ? RegularizeMode::KeepFinderLines : RegularizeMode::Even);
  if (IsNeedExiting()) return false;
  return HasRoomForModules(positions);
}

bool DeblurQRCode::DecodeWholeSymbol() {
  return DecodeModuleGrid(
      *this, m_moduleInfo, [this] { return ClassifyModules(); }, [this] { SampleAndDecode(); });
}

// The mean of the four corners; the integer division drops the fraction, so x values of 10, 18, 10
// and 17 give 13.
QVPoint DeblurQRCode::GetFinderPatternCentre(QRFinder finder) const {
  const CodeCornersI& corners = Finder(finder);
  return {(corners.topRight.x + corners.topLeft.x + corners.bottomLeft.x + corners.bottomRight.x) / 4,
          (corners.topRight.y + corners.topLeft.y + corners.bottomLeft.y + corners.bottomRight.y) / 4};
}

bool DeblurQRCode::ClassifyModules() {
  // An empty layout is refused before m_moduleInfo is dereferenced. Further down, m_moduleMatrix
  // is replaced only once the time check has passed.
  if (blockLayout.moduleRows == 0 || blockLayout.moduleColumns == 0) return false;
  codec::BitMatrix modules = ClassifyQRModules(*m_moduleInfo);
  if (IsNeedExiting()) return false;
  m_moduleMatrix = std::move(modules);
  return true;
}

codec::BitMatrix ClassifyQRModules(ImageModuleInfo& info) {
  // The finder modules are marked before the grey levels are taken, and `levels` has to be filled
  // before the scoring reads it.
  info.MarkQRFinderPatterns();
  ModuleGreyLevels levels;
  info.CalcQRPatternGreyLevels(levels);
  info.ScoreModules(levels);
  info.ResolveModuleColors();
  return ModuleMatrixOf(info);
}

void DeblurQRCode::SampleAndDecode() {
  const bool model1 = m_model1;
  codec::qrcode::QRDecoder decoder = {mirrorMode, model1};
  // The decoder gets a copy, since m_moduleMatrix is read again below for the format information,
  // the size, the confidence and the result.
  codec::BitMatrix decodedBits = m_moduleMatrix;
  // The size has come from the version the deblurrer read itself.
  const auto decoded = codec::qrcode::DecodeQRBitMatrix(decoder, decodedBits, true);
  if (!decoded) {
    // Where the format information reads only as that of a Model 2 symbol, the alignment partition may run.
    if (m_model1 && codec::qrcode::QRVersion::getProvisionalVersionForDimension(m_moduleMatrix.getWidth()) &&
        !codec::qrcode::BitMatrixParser::readFormatInformation(m_moduleMatrix, SymbolKind::Model1) &&
        codec::qrcode::BitMatrixParser::readFormatInformation(m_moduleMatrix, SymbolKind::Model2)) {
      // Run tests this flag after the whole-symbol attempt, so clearing it here opens the
      // partition within the same run.
      m_model1 = false;
    }
    return;
  }

  const int dimension = m_moduleMatrix.getWidth();
  auto decodedResult = MakeRef<codec::Result>(decoded->text, decoded->rawBytes, codec::ByteArray(),
                                              std::vector<codec::ResultPoint>(4), BF_QR_CODE, 1, width, height, 0);
  const QRSymbolRating rating = RateQRSymbol(*decoded);
  decodedResult->confidence = CalcReadConfidence(rating.score, SamplingConfidence(), *decoded);
  decodedResult->qrDetails = MakeQRDetails(*decoded, dimension, rating.level, model1);
  // The result keeps the modules as the picture shows them, not the decoder's turned copy of a mirrored symbol.
  decodedResult->moduleMatrix = m_moduleMatrix;
  decodedResult->mirrored = decoded->mirrored;
  decodedResult->eciSegments = decoded->eciSegments;
  result = std::move(decodedResult);
}

int DeblurQRCode::SamplingConfidence() const {
  const int dimension = m_moduleMatrix.getWidth();
  const std::vector<int>& rows = positions[GridAxis::Rows];
  const std::vector<int>& columns = positions[GridAxis::Columns];
  // The grid always has a line beyond the last module; without it, or without a transform, nothing is sampled and the
  // confidence stays where sampling starts it.
  if (static_cast<int>(std::min(rows.size(), columns.size())) <= dimension) return codec::kUnloweredSamplingScore;
  const auto centre = [&](int row, int column) {
    return QVPointF(static_cast<float>(MathUtils::round((columns[column] + columns[column + 1]) * 0.5)),
                    static_cast<float>(MathUtils::round((rows[row] + rows[row + 1]) * 0.5)));
  };
  // Module centres: those of the finder patterns, and that of the bottom-right alignment pattern where there is one.
  constexpr int kFinderCentre = 3;
  // At 25 modules, the smallest size with an alignment pattern, the centre is module 25 - 7 = 18,
  // counted from 0.
  constexpr int kAlignmentCentreInset = 7;
  constexpr int kMinDimensionWithAlignment = 25;
  const FinderCentres finders = {centre(kFinderCentre, kFinderCentre),
                                 centre(kFinderCentre, dimension - 1 - kFinderCentre),
                                 centre(dimension - 1 - kFinderCentre, kFinderCentre)};
  std::optional<QVPointF> alignment;
  if (dimension >= kMinDimensionWithAlignment) {
    alignment = centre(dimension - kAlignmentCentreInset, dimension - kAlignmentCentreInset);
  }
  const auto transform = CreateQRTransform(finders, alignment, dimension);
  if (!transform) return codec::kUnloweredSamplingScore;
  return ScoreModulesOnGrey(QCRQRModuleSampler(workImage, workImage, hints, false), *transform, m_moduleMatrix);
}

// The return value of Run is not needed: `result` alone tells whether a symbol was read. The
// request outlives the local deblurrer, which holds on to the address of its hints.
QVRef<codec::Result> DeblurQRArea(const DeblurAreaRequest& request) {
  DeblurQRCode deblurrer(request, false);
  deblurrer.Run();
  return deblurrer.result;
}

}  // namespace quorvex::qcr
