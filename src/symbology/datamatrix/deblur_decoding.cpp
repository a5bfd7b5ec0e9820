// The deblurrer's symbol size from measured module counts, and the decoding of its module matrices.

#include <cmath>

#include "codemodel/code_area.h"
#include "quorvex/barcode_format.h"
#include "symbology/datamatrix/deblurrer.h"
#include "symbology/datamatrix/decoder.h"
#include "symbology/datamatrix/ecc000_decoder.h"
#include "symbology/datamatrix/ortho_sampler.h"
#include "symbology/datamatrix/result_rating.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using codec::datamatrix::DecodeDataMatrixEcc000To140;
using codec::datamatrix::DecodeDataMatrixEcc200;
using codec::datamatrix::DMVersion;
using codec::datamatrix::GetAllDataMatrixVersions;
using codec::datamatrix::kEcc200Level;
using codec::datamatrix::ScoreOfSymbol;
using codec::datamatrix::SizeOf;
using codec::datamatrix::SnapToAllowedDataMatrixSize;
using codec::datamatrix::SymbolSize;

// No symbol has 150 modules a side.
constexpr float kMaxModuleCount = 150.0f;
// Above every distance between a measured count and a symbol size.
constexpr float kNoDistance = 288.0f;
// A side that the area does not know is measured less reliably across it.
constexpr float kUncertainSideWeight = 0.8f;
// Relies on the order of the version table, where the square sizes take the indices below this one
// and the rectangles follow.
constexpr int kSquareVersionCount = 24;

// The index of no version: the nearest size has no tie.
constexpr int kNoTie = -1;

// The indices refer to the list that was searched. A best of -1 means that no version came closer
// than the starting distance.
struct SizeMatch {
  float distance = kNoDistance;
  int best = -1;
  int second = kNoTie;  // a tie
  bool bestIsSquare = false;
};

// Adds the weighted differences of both sides and keeps the smallest sum. For 21 by 21, the sizes
// 20 by 20 and 22 by 22 are equally far, so the one listed first becomes best and the other
// second.
SizeMatch NearestVersionIndex(std::span<const DMVersion> versions, int rows, int columns, float rowWeight,
                              float columnWeight) {
  SizeMatch match;
  for (int i = 0; i < static_cast<int>(versions.size()); ++i) {
    const float distance = std::abs(versions[i].symbolRows - rows) * rowWeight +
                           std::abs(versions[i].symbolColumns - columns) * columnWeight;
    if (distance < match.distance) {
      // A closer version also drops any tie found so far, since that tie belonged to a larger
      // distance.
      match = {distance, i, kNoTie, i < kSquareVersionCount};
    } else if (distance == match.distance && !(match.bestIsSquare && i >= kSquareVersionCount)) {
      // A rectangle does not count as a tie with a square. Among several ties, the last one found
      // stays.
      match.second = i;
    }
  }
  return match;
}

SymbolSize GridOf(const DMVersion& version, bool transposed) { return SizeOf(version).TransposedIf(transposed); }

}  // namespace

// Returns true when the counts already form an accepted size, and then leaves the module sizes as
// they were. Otherwise it returns false and, where a size was chosen, writes the module sizes that
// would make the rectangle hold it exactly. A count at or above the limit is marked by a row size
// of -1.
bool DeblurDataMatrix::MatchSymbolSize(AxisSizes counts, AxisSizes& moduleSizes, AxisSizes* alternativeModuleSizes) {
  const float vertical = counts[GridAxis::Rows], horizontal = counts[GridAxis::Columns];
  if (vertical >= kMaxModuleCount || horizontal >= kMaxModuleCount) {
    moduleSizes[GridAxis::Rows] = -1.0f;
    return false;
  }
  const auto writeSizes = [&](SymbolSize grid, AxisSizes& sizes) {
    // A rectangle 240 pixels high with 24 rows gives a module height of 10.
    sizes = AxisSizes{{static_cast<float>(rect.Height()) / grid.rows, static_cast<float>(rect.Width()) / grid.columns}};
  };
  if (m_oddSize) {
    const int rows = MathUtils::round(vertical), columns = MathUtils::round(horizontal);
    m_grid = {columns, rows};
    // Symbols of this kind are square with an odd side. Counts of 15.2 and 14.8 both round to 15
    // and are accepted, while 15 by 14 is refused and gets new module sizes.
    if (rows == columns && rows % 2 == 1) return true;
    writeSizes(m_grid, moduleSizes);
    return false;
  }

  // Every rectangle lies wider than high; one measured standing is also matched turned.
  const bool tryTransposed =
      (m_expected.IsKnown() && 2 * m_expected.columns < m_expected.rows) || vertical > 2 * horizontal;
  float rowWeight = 1.0f, columnWeight = 1.0f;
  // Lowers the weight of one side only, and only when an area is given. A negative or odd side
  // index picks the columns, an even one the rows.
  if (hints->area) (m_codeAreaSide < 0 || m_codeAreaSide % 2 == 1 ? columnWeight : rowWeight) = kUncertainSideWeight;

  const std::span<const DMVersion> versions = GetAllDataMatrixVersions();
  // The casts drop the fraction, unlike the rounding for odd sizes above, so 22.9 counts as 22.
  const int measuredRows = static_cast<int>(vertical), measuredColumns = static_cast<int>(horizontal);
  SizeMatch match = NearestVersionIndex(versions, measuredRows, measuredColumns, rowWeight, columnWeight);
  bool transposed = false;
  if (tryTransposed) {
    const SizeMatch turned = NearestVersionIndex(versions, measuredColumns, measuredRows, rowWeight, columnWeight);
    // At equal distance the turned match wins, because it is tried only when the symbol looks
    // upright.
    if (turned.distance <= match.distance) {
      match = turned;
      transposed = true;
    }
  }
  if (match.best < 0) return false;
  // A caller that takes no second set of sizes cannot try both candidates, so the tie is dropped
  // and the first one stands.
  if (!alternativeModuleSizes) match.second = kNoTie;
  if (match.second != kNoTie) {
    const int next = match.best + 1;
    const SymbolSize expected = SymbolSize{m_expected.columns, m_expected.rows}.TransposedIf(transposed);
    // The expected size settles a tie when it is the version listed right after the best one. The
    // expected size is turned first, since the table lists rectangles lying.
    if (next < static_cast<int>(versions.size()) && SizeOf(versions[next]) == expected) {
      match.best = next;
      match.second = kNoTie;
    }
  }

  m_version = &versions[match.best];
  m_grid = GridOf(*m_version, transposed);
  // An exact hit needs no new module sizes, so the function ends before they are written.
  if (match.distance == 0.0f) return true;
  if (match.second != kNoTie) {
    m_alternativeVersion = &versions[match.second];
    m_alternativeGrid = GridOf(*m_alternativeVersion, transposed);
  }
  writeSizes(m_grid, moduleSizes);
  if (match.second != kNoTie && alternativeModuleSizes) writeSizes(m_alternativeGrid, *alternativeModuleSizes);
  return false;
}

// Decodes the primary matrix and, if that fails, the alternative one. On failure result stays
// unset by this call, and m_moduleMatrix keeps the primary matrix.
void DeblurDataMatrix::SampleAndDecode() {
  m_moduleMatrix = m_primary;
  const auto decode = [&](const codec::BitMatrix& bits) {
    return m_oddSize ? DecodeDataMatrixEcc000To140(bits, mirrorMode) : DecodeDataMatrixEcc200(bits, mirrorMode);
  };
  if (!m_oddSize) {
    const BarcodeSizeSettings* settings = hints->area ? hints->area->sizeSettings.get() : nullptr;
    // For ECC 200, a primary matrix whose size the settings do not allow ends the attempt before
    // any decoding.
    if (!SnapToAllowedDataMatrixSize(settings, {m_primary.getWidth(), m_primary.getHeight()})) return;
  }
  std::optional<codec::DecoderResult> decoded = decode(m_primary);
  if (!decoded && m_alternative) {
    decoded = decode(*m_alternative);
    if (decoded) m_moduleMatrix = *m_alternative;
  }
  if (!decoded) return;

  // Taken from the matrix that decoded, which may be the alternative one with different
  // dimensions.
  const SymbolSize size = {m_moduleMatrix.getWidth(), m_moduleMatrix.getHeight()};
  std::vector<codec::ResultPoint> points = m_sampled ? m_sampled->points : GridCornerPoints(size);
  // Must run before the result is made, since the points are moved into it there.
  const int samplingScore = m_sampled ? m_sampled->confidence : RateSampling(points, size);

  auto read = MakeRef<codec::Result>(decoded->text, decoded->rawBytes, codec::ByteArray(), std::move(points),
                                     BF_DATAMATRIX, 1, width, height, 0);
  read->errorCorrectionLevel = m_oddSize ? decoded->ecLevel.front() - '0' : kEcc200Level;
  read->confidence = CalcReadConfidence(ScoreOfSymbol(read->errorCorrectionLevel, size), samplingScore, *decoded);
  // ECC 000-140 passes no version, so its details rest on the size alone.
  read->dataMatrixDetails = MakeDataMatrixDetails(m_oddSize ? nullptr : decoded->dataMatrixVersion, size);
  read->moduleMatrix = m_moduleMatrix;
  read->mirrored = decoded->mirrored;
  read->eciSegments = decoded->eciSegments;
  result = read;
}

// The outer corners of the grid, clockwise from the top left. Lines that the grid lacks are taken from the
// rectangle's edges rather than read past the end of the list.
std::vector<codec::ResultPoint> DeblurDataMatrix::GridCornerPoints(SymbolSize size) const {
  // A grid of n modules has n + 1 lines, so index n is the closing edge. A shorter list falls back
  // to the rectangle.
  const auto line = [&](GridAxis axis, int index, int fallback) {
    const std::vector<int>& lines = positions[axis];
    return index < static_cast<int>(lines.size()) ? lines[index] : fallback;
  };
  const int top = line(GridAxis::Rows, 0, rect.top), bottom = line(GridAxis::Rows, size.rows, rect.bottom);
  const int left = line(GridAxis::Columns, 0, rect.left), right = line(GridAxis::Columns, size.columns, rect.right);
  return {codec::ResultPoint(QVPoint{left, top}), codec::ResultPoint(QVPoint{right, top}),
          codec::ResultPoint(QVPoint{right, bottom}), codec::ResultPoint(QVPoint{left, bottom})};
}

// How well the grey values under the decoded modules agree with them.
int DeblurDataMatrix::RateSampling(const std::vector<codec::ResultPoint>& points, SymbolSize size) const {
  const DMOrthoSampler sampler(workImage, workImage, hints, timeout, m_oddSize);
  // A grid that cannot be sampled leaves the sampler's confidence where it starts: nothing has lowered it.
  constexpr int kUnloweredConfidence = codec::kUnloweredSamplingScore;
  // The points come clockwise, but the transform takes the bottom left before the bottom right,
  // hence the order 0, 1, 3, 2. The list must hold at least four points.
  const auto transform = sampler.CreateTransform(points[0], points[1], points[3], points[2], size.columns, size.rows);
  if (!transform) return kUnloweredConfidence;
  QVMatrix moduleImage;
  if (sampler.SampleGrid(moduleImage, size.columns, size.rows, *transform, {.score = false}).bits.empty()) {
    return kUnloweredConfidence;
  }
  // Compares against m_moduleMatrix, so the decoded matrix must already be stored there when this
  // is called.
  return codec::CalcModuleContrastScore(moduleImage, m_moduleMatrix);
}

}  // namespace quorvex::qcr
