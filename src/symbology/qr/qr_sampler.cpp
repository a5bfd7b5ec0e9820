/*
 * Finds where a QR symbol may lie in the binary image and reads its modules into a bit matrix.
 * DetectCandidates locates the finder patterns and hands them to a short-lived Detection, which
 * tries several placements of their centres, works out the dimension and builds a perspective
 * transform for each combination. SampleBits then reads one candidate, block by block if detection
 * measured an alignment grid for it, else through its single transform. Candidates must therefore
 * come from detection before they are sampled, and their order is the order in which a caller
 * should try them.
 */
#include "symbology/qr/qr_sampler.h"

#include <algorithm>

#include "platform/core/log.h"
#include "symbology/qr/finder_pattern_finder.h"

namespace quorvex::qcr {
namespace {

using codec::ResultPoint;
using codec::qrcode::AlignmentGrid;
using codec::qrcode::AlignmentPattern;
using codec::qrcode::FindAlignmentInRegion;
using codec::qrcode::FinderPattern;
using codec::qrcode::FinderPatternInfo;
using codec::qrcode::FindQRFinderPatterns;
using codec::qrcode::kCentreEstimateCount;
using codec::qrcode::kFinderModules;
using codec::qrcode::kFirstVersionWithInformation;
using codec::qrcode::QRVersion;

constexpr int kTraceLevel = 9;
constexpr int kQrSamplerMinDimension = 21;
constexpr int kQrSamplerMaxDimension = 177;
// Larger symbols have their version read, and get fewer candidates because each costs more.
constexpr int kMaxSmallDimension = 50;
// With seven modules to a finder pattern this is 3.5, the middle of its fourth module in module
// coordinates.
constexpr float kQrSamplerFinderCentre = kFinderModules / 2.0f;
// The last alignment pattern lies this many modules inside the corner that a fourth finder pattern would have.
constexpr float kAlignmentInset = 3;

std::optional<FinderCentres> CentresOf(const FinderPatternInfo& patterns, int estimate) {
  // An estimate counts only when all three patterns have it. A missing centre or a negative x in
  // one of them drops the whole set, so centres of different estimates are never mixed.
  for (const FinderPattern* pattern : {&patterns.topLeft, &patterns.topRight, &patterns.bottomLeft}) {
    if (!pattern->centres[estimate] || pattern->centres[estimate]->x < 0) return std::nullopt;
  }
  return FinderCentres{*patterns.topLeft.centres[estimate], *patterns.topRight.centres[estimate],
                       *patterns.bottomLeft.centres[estimate]};
}

// Reads the version information that lies before a finder pattern: left of it (axis 0) or above it (axis 1).
const QRVersion* ReadVersionBeside(const QVMatrix& image, const FinderPattern& pattern, int axis) {
  int bits = 0;
  // Six steps along the pattern's side by three away from it give 18 bits, the most significant
  // first. The steps count from the pattern's centre, so 5 to 7 modules away is just beyond the
  // separator. They run straight along the image axes, and points outside the image are clamped to
  // it.
  for (int along = 2; along >= -3; --along) {
    for (int away = 5; away <= 7; ++away) {
      QVPointF point = pattern.position();
      point[axis] -= away * pattern.moduleSize[axis];
      point[1 - axis] += along * pattern.moduleSize[1 - axis];
      bits = bits << 1 | image.IsInk(image.ClampPoint(RoundPoint(point)));
    }
  }
  return QRVersion::decodeVersionInformation(bits);
}

// The alignment point is taken as it is given.
std::optional<Matrix3> TransformOnto(const FinderCentres& centres, std::optional<QVPointF> alignment, int dimension) {
  // The corners run clockwise from the top left, so index 2 is the bottom right. For dimension 25
  // the finder centres lie at 3.5 and 21.5, and the alignment pattern, if given, at 18.5.
  QuadPointsF modules = RectangleCorners(kQrSamplerFinderCentre, kQrSamplerFinderCentre,
                                         dimension - kQrSamplerFinderCentre, dimension - kQrSamplerFinderCentre);
  if (alignment) modules[2] -= QVPointF(kAlignmentInset, kAlignmentInset);
  return QVTransform::GetPerspectiveTransform(
      modules, {centres.topLeft, centres.topRight, alignment.value_or(centres.FourthCorner()), centres.bottomLeft});
}

}  // namespace

// Valid dimensions are one more than a multiple of four; an even estimate moves to the nearest.
int EstimateQRDimension(int modulesAcross, int modulesDown) {
  // The centres of two finder patterns are a dimension less seven modules apart. Counts of 17 and
  // 18 average to 17, giving 24, which moves to 25; counts of 19 and 19 give 26, which moves to 25
  // too. An odd result such as 27 stays for QRDimensionAlternatives to resolve.
  const int dimension = (modulesAcross + modulesDown) / 2 + kFinderModules;
  return dimension + (dimension % 4 == 0) - (dimension % 4 == 2);
}

// A dimension halfway between two valid ones gives both.
std::vector<int> QRDimensionAlternatives(int dimension) {
  // An estimate of 27 gives 25 and 29. This test comes before the range checks, so 19 gives 17 and
  // 21; 17 has no version and is dropped by the caller.
  if (dimension % 4 == 3) return {dimension - 2, dimension + 2};
  // Estimates just outside the valid range are pulled to its ends: 17 becomes 21 and 181 becomes
  // 177. Values further off pass through and find no version later.
  if (dimension >= kQrSamplerMinDimension - 4 && dimension < kQrSamplerMinDimension) return {kQrSamplerMinDimension};
  if (dimension > kQrSamplerMaxDimension && dimension <= kQrSamplerMaxDimension + 4) return {kQrSamplerMaxDimension};
  return {dimension};
}

// The bounds are exclusive: 100 still gets two estimates and 101 only one.
int QRCentreEstimateLimit(int dimension) { return dimension > 100 ? 1 : dimension > 80 ? 2 : kCentreEstimateCount; }

std::optional<Matrix3> CreateQRTransform(const FinderCentres& centres, std::optional<QVPointF> alignment,
                                         int dimension) {
  // The alignment pattern's pixel stands for the middle of that pixel.
  if (alignment) *alignment += QVPointF(0.5f, 0.5f);
  return TransformOnto(centres, alignment, dimension);
}

// The making of the candidates for one set of finder patterns.
class QCRQRModuleSampler::Detection {
 public:
  // The sampler and the patterns are held by reference and must outlive this object.
  Detection(const QCRQRModuleSampler& sampler, const FinderPatternInfo& patterns, bool useAlignmentGrid, bool attach)
      : m_sampler(sampler),
        m_image(sampler.m_binaryImage),
        m_patterns(patterns),
        m_positions{patterns.topLeft.position(), patterns.topRight.position(), patterns.bottomLeft.position()},
        m_useAlignmentGrid(useAlignmentGrid),
        m_attach(attach),
        m_moduleSize((patterns.topLeft.moduleSize + patterns.topRight.moduleSize + patterns.bottomLeft.moduleSize) /
                     3) {
    // An axis measured at less than a pixel per module borrows the other axis's size. If both are
    // too small, x stays below 1, so Run needs to test x alone.
    if (m_moduleSize.x < 1) m_moduleSize.x = m_moduleSize.y;
    if (m_moduleSize.y < 1) m_moduleSize.y = m_moduleSize.x;
  }

  std::vector<QRCandidate> Run() {
    if (m_moduleSize.x < 1) return {};
    std::vector<FinderCentres> tried;
    for (int estimate = 0; estimate < kCentreEstimateCount; ++estimate) {
      QVLog::WriteTextLog(kTraceLevel, "centerIndex %d", estimate);
      // The limit is unset at first and may be set by AddCandidatesFor during this loop. A symbol
      // estimated at 105 modules sets it to 1, and the later estimates are only logged.
      if (estimate >= m_estimateLimit.value_or(kCentreEstimateCount)) continue;
      const auto centres = CentresOf(m_patterns, estimate);
      // Two estimates can place all three centres alike; a repeat would only yield the same
      // candidates again.
      if (!centres || std::ranges::count(tried, *centres) > 0) continue;
      tried.push_back(*centres);
      AddCandidatesFor(*centres);
    }
    // Candidates built on the dark centre go behind all others, so that a caller who stops at the
    // first success reaches them last. The list is then moved out, which makes Run good for one
    // call per object.
    std::ranges::move(m_darkCentreCandidates, std::back_inserter(m_candidates));
    return std::move(m_candidates);
  }

 private:
  float MeanModuleSize() const { return (m_moduleSize.x + m_moduleSize.y) / 2; }

  void AddCandidatesFor(const FinderCentres& centres) {
    int dimension = EstimateDimension(centres);
    QVLog::WriteTextLog(kTraceLevel, "dimension %d", dimension);
    if (dimension > kMaxSmallDimension) {
      // Set from the estimated dimension, before the version is read, and only once. Having a
      // value also marks the symbol as large, which turns off the dark-centre candidates below.
      if (!m_estimateLimit) m_estimateLimit = QRCentreEstimateLimit(dimension);
      const QRVersion* spelledOut = ReadVersionBeside(m_image, m_patterns.topRight, 0);
      // The symbol carries its version twice, and the estimate is replaced only if both copies
      // decode to the same one. Comparing pointers is enough, as each version is a single entry in
      // a shared table.
      if (spelledOut && spelledOut == ReadVersionBeside(m_image, m_patterns.bottomLeft, 1)) {
        dimension = spelledOut->getDimensionForVersion();
      }
    }

    const std::vector<int> alternatives = QRDimensionAlternatives(dimension);
    QVLog::WriteTextLog(kTraceLevel, "iLoop %d", static_cast<int>(alternatives.size()));
    for (int i = 0; i < std::ssize(alternatives); ++i) {
      QVLog::WriteTextLog(kTraceLevel, "k %d", i);
      const QRVersion* version = QRVersion::getProvisionalVersionForDimension(alternatives[i]);
      if (!version) continue;
      // A pattern once found is kept for all later dimensions and centre estimates; after a failed
      // search, the next dimension searches again.
      if (!m_alignment) m_alignment = FindBottomRightAlignment(*version);
      AddCandidate(m_candidates, *version, centres, m_alignment ? &m_alignment->spanCentre : nullptr);
      // When the two centres agree, a second candidate would equal the first.
      if (!m_estimateLimit && m_alignment && m_alignment->darkCentre != m_alignment->spanCentre) {
        AddCandidate(m_darkCentreCandidates, *version, centres, &m_alignment->darkCentre);
      }
    }
  }

  int EstimateDimension(const FinderCentres& centres) const {
    // Each distance is divided by the module size of its own axis, so unequal scales across and
    // down don't distort the counts.
    return EstimateQRDimension(
        MathUtils::round(ResultPoint::distance(centres.topLeft, centres.topRight) / m_moduleSize.x),
        MathUtils::round(ResultPoint::distance(centres.topLeft, centres.bottomLeft) / m_moduleSize.y));
  }

  // In ever larger windows, up to a quarter of the symbol to each side.
  std::optional<AlignmentPattern> FindBottomRightAlignment(const QRVersion& version) const {
    if (m_sampler.m_skipAlignmentSearch || version.alignmentCentres().empty()) return std::nullopt;
    const int dimension = version.getDimensionForVersion();
    // The share of the diagonal between the top-left centre and the fourth corner at which the
    // pattern lies. At dimension 25 it is 1 - 3 / 18, or 15 of 18 modules.
    const float share = 1 - kAlignmentInset / (dimension - kFinderModules);
    const QVPointF estimate = m_positions.topLeft + (m_positions.FourthCorner() - m_positions.topLeft) * share;
    for (const int allowance : {4, 8, 16}) {
      // The quarter is a whole number: dimension 25 allows 6, so only the window of 4 is tried,
      // while 16 needs a dimension of at least 64.
      if (allowance > dimension / 4) break;
      if (auto pattern = FindAlignmentInRegion(m_image, MeanModuleSize(), TruncPoint(estimate), allowance))
        return pattern;
    }
    return std::nullopt;
  }

  void AddCandidate(std::vector<QRCandidate>& list, const QRVersion& version, const FinderCentres& centres,
                    const QVPointF* alignmentPixel) const {
    const int dimension = version.getDimensionForVersion();
    const auto transform =
        CreateQRTransform(centres, alignmentPixel ? std::optional(*alignmentPixel) : std::nullopt, dimension);
    // Centres that give no transform add no candidate, and the loop goes on with the next
    // combination.
    if (!transform) return;

    // The distance between centres spans the dimension less seven modules and is scaled up to the
    // full side: 180 pixels at dimension 25 give 180 / 18 * 25 = 250.
    const auto sideLength = [&](QVPointF end) {
      return MathUtils::trunc(ResultPoint::distance(m_positions.topLeft, end) / (dimension - kFinderModules) *
                              dimension);
    };
    std::vector<ResultPoint> corners;
    for (const QVPointF corner : transform->Map(RectangleCorners(0, 0, dimension, dimension)))
      corners.emplace_back(corner);

    QRCandidate candidate{{std::move(corners), *transform, MeanModuleSize(), sideLength(m_positions.topRight),
                           sideLength(m_positions.bottomLeft)},
                          std::nullopt};
    // Both counts are the dimension: the shared grid sampling reads the row count too, and a row count of 0, enough
    // for those who read only the column count, would sample nothing there.
    candidate.SetDimensions(dimension, dimension);
    candidate.mayLeaveImage = m_patterns.takenOver;
    const bool hasGrid = !version.alignmentCentres().empty();
    // Without m_useAlignmentGrid there is no grid, even when attachments are asked for.
    if (m_useAlignmentGrid && hasGrid && (version.number() >= kFirstVersionWithInformation || m_attach)) {
      candidate.grid = AlignmentGrid::Measure(m_image, version, *transform, m_moduleSize);
    }
    // Must follow the measuring above, as the attachments copy their points from the grid.
    if (m_attach) candidate.attachments = Attach(candidate.grid);
    list.push_back(std::move(candidate));
  }

  QRCandidate::Attachments Attach(const std::optional<AlignmentGrid>& grid) const {
    QRCandidate::Attachments attachments;
    if (grid) {
      attachments.gridPoints = grid->SignedPoints();
      attachments.gridSide = grid->Size();
      attachments.cellModuleSizes = grid->CellModuleSizes();
    }
    const FinderPattern* patterns[] = {&m_patterns.topLeft, &m_patterns.topRight, &m_patterns.bottomLeft};
    // Without a grid its fields stay empty, but the finder lines are still filled. Index 2 * k +
    // axis puts the bottom-left pattern's column lines last, at 5.
    for (int k = 0; k < 3; ++k) {
      for (int axis = 0; axis < 2; ++axis) attachments.finderLines[2 * k + axis] = patterns[k]->lines[axis];
    }
    return attachments;
  }

  const QCRQRModuleSampler& m_sampler;
  const QVMatrix& m_image;
  const FinderPatternInfo& m_patterns;
  // The patterns' own positions, fixed for all estimates: the alignment search and side lengths
  // use these, while the transforms use the centres being tried.
  const FinderCentres m_positions;
  const bool m_useAlignmentGrid;
  const bool m_attach;
  QVPointF m_moduleSize;
  std::optional<int> m_estimateLimit;  // Set once the symbol has turned out to be large.
  std::optional<AlignmentPattern> m_alignment;
  std::vector<QRCandidate> m_candidates;
  std::vector<QRCandidate> m_darkCentreCandidates;
};

codec::GridSamplingOptions QRSamplingOptions(float moduleSize) {
  constexpr float kMinVotingModuleSize = 5;
  return {.vote = moduleSize >= kMinVotingModuleSize, .noHalf = true};
}

std::optional<Matrix3> QCRQRModuleSampler::CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft,
                                                           QVPointF alignment, int dimensionX, int dimensionY) const {
  // Unlike CreateQRTransform, this adds no half pixel to the alignment point, so the caller must
  // pass it already centred.
  return TransformOnto({topLeft, topRight, bottomLeft}, alignment, (dimensionX + dimensionY) / 2);
}

std::vector<QRCandidate> QCRQRModuleSampler::DetectCandidates(const QCR_CodeArea& area, bool useAlignmentGrid,
                                                              bool attach) const {
  const auto patterns = FindQRFinderPatterns(m_binaryImage, area);
  QVLog::WriteTextLog(kTraceLevel, "fpFinder.findEx");
  if (!patterns) return {};
  return Detection(*this, *patterns, useAlignmentGrid, attach).Run();
}

bool QCRQRModuleSampler::SampleBits(QRCandidate& candidate, QVMatrix& moduleImage) const {
  // Looked up for the log line alone. It can be dereferenced there because a grid is only measured
  // for a dimension that has a version.
  const QRVersion* version = QRVersion::getProvisionalVersionForDimension(candidate.dimensionX);
  QVLog::WriteTextLog(kTraceLevel, "locationInfo->alignPatternTableID_ %d",
                      candidate.grid ? version->number() - 2 : -1);
  if (candidate.grid) return SampleByAlignmentGrid(candidate, moduleImage);
  return SampleThroughTransform(candidate, moduleImage, QRSamplingOptions(candidate.moduleSize));
}

bool QCRQRModuleSampler::SampleByAlignmentGrid(QRCandidate& candidate, QVMatrix& moduleImage) const {
  const int dimension = candidate.dimensionX;
  // The module image is made afresh, also when the one given is large enough: cells that no block covers would
  // otherwise keep the grey values of an earlier candidate and rate this one by them. A block whose corners give no
  // transform fails the candidate, as a module mapped off the image does.
  if (!m_greyImage.empty()) moduleImage = QVMatrix(dimension, dimension);
  // All blocks write into this one matrix, each at its own offset. The candidate receives it only
  // after the last block succeeds, so a failure leaves its bits and confidence as they were.
  codec::BitMatrix bits(dimension, dimension);
  for (const auto& [modules, moduleCorners, imageCorners] : candidate.grid->PlanSamplingBlocks()) {
    // Each block gets its own transform from its own corners, which lets the sampling follow a
    // symbol that no single perspective fits.
    const auto transform = QVTransform::GetPerspectiveTransform(moduleCorners, imageCorners);
    const codec::GridSamplingOptions block = {
        .offsetX = modules.x, .offsetY = modules.y, .target = &bits, .score = false};
    if (!transform || SampleGrid(moduleImage, modules.width, modules.height, *transform, block).bits.empty())
      return false;
  }
  // Scored once over the whole symbol, since the blocks were sampled with their own scoring off.
  candidate.confidence = codec::CalcModuleContrastScore(moduleImage, bits);
  candidate.bits = std::move(bits);
  return true;
}

}  // namespace quorvex::qcr
