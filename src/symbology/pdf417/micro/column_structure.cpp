#include "symbology/pdf417/micro/column_structure.h"

#include <algorithm>
#include <cmath>

#include "codec/pdf417_decode_info.h"
#include "symbology/pdf417/column_boundaries.h"

namespace quorvex::qcr {
namespace {

using codec::PDF417DecodeInfo;
using codec::pdf417::ColumnCounts;

// A codeword of one pixel a module cannot be measured.
constexpr float kColumnStructureMinStep = 17.0f;
// A row address column is 10 of a data column's 17 modules.
constexpr float kRapShare = 0.5882353f;
constexpr float kColumnStructureWindowShare = 0.1f;

// The measured column count of the layout that is `codewords` data codewords wide; the CC-A layout of five columns
// only when the symbol is known to be one.
int ColumnsForCodewords(double codewords, bool compositeA) {
  if (codewords < 2.6) return 3;
  if (codewords < 3.6) return 4;
  if (compositeA && codewords < 4.6) return 5;
  return codewords < 5.2 ? 6 : 7;
}

struct ColumnStructureWalk {
  double start = 0;
  double end = 0;
  bool forward = true;
};

ColumnStructureWalk ColumnStructureChooseWalk(const MicroColumnFacts& f, QVPointF centre, float width, int columns,
                                              int imageWidth) {
  const double left = centre.x - width / 2;
  const double right = centre.x + width / 2;
  const double reach = (columns + 0.5) * f.codewordWidth;
  const double last = imageWidth - 1;
  if (f.leftX >= 0) {
    double end = f.rightX;
    if (f.rightX < 0) end = f.leftSideFound || f.rightSideFound ? right : std::min(f.leftX + reach, last);
    return {f.leftX, end, true};
  }
  if (f.rightX >= 0) {
    double end = std::max(f.rightX - reach, 0.0);
    if (f.leftSideFound) {
      end = left;
    } else if (f.rightSideFound) {
      end = std::abs(left);
    }
    return {f.rightX, end, false};
  }
  if (f.leftSideFound) return {left, right, true};
  if (f.rightSideFound) return {right, std::abs(left), false};
  return {-1, std::min(-1 + reach, last), true};
}

int CentreColumnOf(int columns, bool compositeA) {
  if (columns <= 4) return -1;
  if (compositeA && columns == 5) return 1;
  return columns == 6 ? 2 : 3;
}

// The modules of measured column `j` in pixels: row address columns are narrower.
float ColumnWidth(int j, int columns, int centre, bool compositeA, float step) {
  const bool firstIsData = compositeA && columns == 5;
  const bool isRap = (j == 0 && !firstIsData) || j == centre || j == columns - 1;
  return isRap ? step * kRapShare : step;
}

}  // namespace

ColumnCounts VoteMicroPDF417ColumnCount(const MicroColumnFacts& f, std::map<int, int>& dataColumnVotes,
                                        ColumnCounts counts) {
  if (f.attemptSides != PDF417DecodeInfo::kBothSides) return counts;
  if (counts.columns <= 1) return {-1, counts.dataColumns};
  const float reference = codec::pdf417::ReferenceCodewordWidth(f.narrowestCodeword, f.widestCodeword, f.codewordWidth);
  int measured = counts.columns;
  // A width of nothing would divide by zero and vote for the widest layout; the count stays the attempts'.
  if (reference != 0 && f.codewordWidth != 0) {
    const float span = f.rightX - f.leftX;
    const int byVotedWidth = ColumnsForCodewords(span / f.codewordWidth + 0.5f, f.compositeA);
    const int byAreaWidth = ColumnsForCodewords(span / reference + 0.5f, f.compositeA);
    if (std::abs(byVotedWidth - byAreaWidth) < std::abs(byVotedWidth - counts.columns)) measured = byAreaWidth;
  }
  return codec::pdf417::ElectColumnCount(dataColumnVotes, measured, counts);
}

std::optional<MicroColumns> FindMicroPDF417ColumnBoundaries(const QVMatrix& image, const QuadPointsF& p,
                                                            const MicroColumnFacts& f, int columnCount, int& widestGap,
                                                            const codec::pdf417::StopCondition& stop) {
  const QVPointF centre{(p[1].x + p[3].x) / 2, (p[1].y + p[3].y) / 2};
  const float width = std::abs(p[0].x - p[1].x);
  const float guard = (f.narrowestCodeword + f.widestCodeword) / 2;
  int n = columnCount;
  const bool countKnown = n > 0 && !f.leftSideFound && !f.rightSideFound && f.attemptSides < 3;
  const ColumnStructureWalk walk = ColumnStructureChooseWalk(f, centre, width, n, image.GetCols());
  const std::optional<RowBand> band = BoundaryBand(p, image);
  if (!band) return std::nullopt;
  float step = guard;
  if (step < kColumnStructureMinStep) step = f.codewordWidth;
  if (step < kColumnStructureMinStep) return std::nullopt;
  if (n < 1) n = ColumnsForCodewords(width / static_cast<double>(step), false);
  const int radius = static_cast<int>(kColumnStructureWindowShare * step + 0.5f);

  MicroColumns found;
  found.columnCount = n;
  found.centreColumn = CentreColumnOf(n, f.compositeA);
  // The deblurrer gives up on its time-out and as soon as another reading has a confident result.
  if (stop.isStoppedOrLate()) return std::nullopt;
  std::vector<int>& xs = found.xs;
  double expected = std::max(walk.start, 0.0);
  bool extended = false;
  // No count of boundaries ends the walk: more than a symbol can have tells the caller that this is none. Inside the
  // image each step moves on by more than the snapping window; past its last column every window snaps to that
  // column, so a boundary where the last one lies ends the walk, which would otherwise never reach an end beyond
  // the image.
  while (true) {
    const int x = SnapToRise(image, static_cast<float>(expected), radius, *band).x;
    if (!xs.empty() && x == xs.back()) break;
    xs.push_back(x);
    const int k = static_cast<int>(xs.size()) - 1;
    if (k >= 1) widestGap = std::max(widestGap, std::abs(xs[k] - xs[k - 1]));
    if (countKnown && k == n) break;
    const int j = walk.forward ? k : n - 1 - k;
    const float columnWidth = ColumnWidth(j, n, found.centreColumn, f.compositeA, step);
    expected = xs[k] + (walk.forward ? columnWidth : -columnWidth);
    const bool goesOn = walk.forward ? expected <= walk.end + radius : expected >= walk.end - radius;
    if (!goesOn) {
      // One column short while the last boundary is far from the end: one more.
      const bool farFromEnd = std::abs(xs.back() - walk.end) > widestGap / 2.0;
      if (extended || static_cast<int>(xs.size()) != n || !farFromEnd) break;
      extended = true;
    }
    if (stop.isStoppedOrLate()) return std::nullopt;
  }
  if (!walk.forward) std::ranges::sort(xs);
  return found;
}

}  // namespace quorvex::qcr
