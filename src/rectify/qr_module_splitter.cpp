#include "rectify/qr_module_splitter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "codec/grid_sampler.h"
#include "platform/imaging/image_process.h"
#include "quorvex/barcode_format.h"
#include "rectify/block_warps.h"
#include "settings/format_specification.h"
#include "symbology/qr/decoder.h"
#include "symbology/qr/qr_result_rating.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using codec::qrcode::FinderLineRecord;
using codec::qrcode::kFinderModules;

constexpr int kQrModuleSplitterMinImageSide = 40;
constexpr int kQrModuleSplitterMinModules = 21;
// At most this many candidates are sampled before the split.
constexpr int kSampledCandidates = 2;
// The finder records sit three modules inside the corners, at the centres of the patterns.
constexpr int kQrModuleSplitterFinderInset = 3;
// A boundary is anchored to a ring edge within a fifth of a module, but at least this many pixels.
constexpr float kMinAnchorTolerance = 3.0f;
constexpr float kAnchorToleranceModules = 0.2f;
// The six ring edges of a finder pattern lie on its boundaries 0, 1, 2, 5, 6 and 7; its core spans three modules.
constexpr int kRingEdges = 6;
constexpr int kCoreExtraIntervals = 2;
// Marks an entry that is to go.
constexpr int kRemovedPos = std::numeric_limits<int>::max();

void QrModuleSplitterRate(codec::Result& result, const codec::DecoderResult& decoded, int dimension, int score,
                          bool model1) {
  const QRSymbolRating rating = RateQRSymbol(decoded);
  result.qrDetails = MakeQRDetails(decoded, dimension, rating.level, model1);
  // The mask and codewords of the decoded symbol are reported as the reader and the deblurrer report them: a mask of
  // 0 in their place would read as mask pattern 0, a wrong detail of a symbol drawn with another.
  result.confidence = CalcReadConfidence(rating.score, score, decoded);
  result.eciSegments = decoded.eciSegments;
  result.mirrored = decoded.mirrored;
}

// The index of the entry nearest to `at`, the earlier one on a tie going to the later.
int NearestEntry(const EdgeList& list, int at) {
  const auto found = std::ranges::find_if(list, [at](const EdgeCandidate& e) { return e.pos >= at; });
  int i = found == list.end() ? static_cast<int>(list.size()) - 1 : static_cast<int>(found - list.begin());
  if (list[i].pos >= at && i > 0 && at - list[i - 1].pos < list[i].pos - at) --i;
  return i;
}

// Replaces what lies between two anchors by evenly spaced entries, when the anchors hold another count of intervals
// than the finder pattern has between them.
void RespaceBetweenAnchors(EdgeList& list, int first, int second, int intervals) {
  if (second - first == intervals) return;
  for (int k = first + 1; k < second; ++k) list[k].pos = kRemovedPos;
  const float a = static_cast<float>(list[first].pos), b = static_cast<float>(list[second].pos);
  const float step = (b - a) / static_cast<float>(intervals);
  const float crossPos = list[first].crossPos;
  float at = a + step;
  for (int k = 1; k < intervals; ++k, at += step) {
    list.push_back({.pos = static_cast<int>(std::round(at)),
                    .crossPos = crossPos,
                    .shift = 0,
                    .contrast = 0,
                    .mark = -1,
                    .link = -1});
  }
}

// Positions of the boundary lists, with a boundary that is missing after the last one taken a module further on.
struct QrModuleSplitterBoundaryLists {
  const EdgeTable& rows;     // column boundaries on each module row
  const EdgeTable& columns;  // row boundaries on each module column
  float moduleSize;

  static int After(const EdgeList& list, int k, float moduleSize) {
    if (k + 1 < static_cast<int>(list.size())) return list[k + 1].pos;
    return MathUtils::trunc(static_cast<float>(list[k].pos) + moduleSize);
  }
  int X(int r, int k) const { return rows[r][k].pos; }
  int Y(int c, int k) const { return columns[c][k].pos; }
  int AfterX(int r, int k) const { return After(rows[r], k, moduleSize); }
  int AfterY(int c, int k) const { return After(columns[c], k, moduleSize); }
};

// Boundary indices of every module must name entries of its lists.
bool IndicesAreValid(const EdgeTable& rows, const EdgeTable& columns, const BoundaryIndices& boundaries, int n) {
  if (static_cast<int>(rows.size()) < n || static_cast<int>(columns.size()) < n) return false;
  if (static_cast<int>(boundaries.size()) < n) return false;
  for (int r = 0; r < n; ++r) {
    if (static_cast<int>(boundaries[r].size()) < n) return false;
    for (int c = 0; c < n; ++c) {
      const QVPoint at = boundaries[r][c];
      if (at.x < 0 || at.x >= static_cast<int>(rows[r].size()) || at.y < 0 ||
          at.y >= static_cast<int>(columns[c].size()))
        return false;
    }
  }
  return true;
}

}  // namespace

QRModuleSplitter::QRModuleSplitter(QVMatrix image, QVRef<QCR_CodeArea> area, const DecodeHints* hints,
                                   const QVTimeoutChecker* timeout, float moduleSize)
    : ModuleSplitter(std::move(image), std::move(area), timeout, moduleSize), m_pDecodeHints(hints) {
  m_nMirrorMode = hints && hints->formatSpecification ? static_cast<int>(hints->formatSpecification->mirrorMode)
                                                      : static_cast<int>(MM_BOTH);
}

float QRModuleSplitter::MeanCellModuleSize(const QRCandidate& candidate) {
  if (!candidate.attachments || candidate.attachments->cellModuleSizes.empty())
    return std::numeric_limits<float>::quiet_NaN();
  float sum = 0;
  for (const QVPointF size : candidate.attachments->cellModuleSizes) sum += size.x + size.y;
  return sum / static_cast<float>(candidate.attachments->cellModuleSizes.size()) * 0.5f;
}

void QRModuleSplitter::InitGrid() {
  ModuleSplitter::InitGrid();
  if (m_image.GetCols() < kQrModuleSplitterMinImageSide || m_image.GetRows() < kQrModuleSplitterMinImageSide) return;
  if (!BinariseWorkingImage()) return;
  m_sampler.emplace(m_binaryImage, m_image, m_pDecodeHints, false);
  m_candidates = m_sampler->DetectCandidates(*m_codeArea, true, true);
  if (m_candidates.empty()) return;
  PreferCandidate();

  const QRCandidate& first = m_candidates.front();
  m_pLocalGridSize = nullptr;
  m_pLocalGridPoints = nullptr;
  m_pLocalModuleSizes = nullptr;
  if (first.attachments) {
    if (first.grid) {
      m_gridSide = first.attachments->gridSide;
      m_pLocalGridSize = &m_gridSide;
      m_pLocalGridPoints = &first.attachments->gridPoints;
      m_pLocalModuleSizes = &first.attachments->cellModuleSizes;
    }
    m_finderLines = first.attachments->finderLines;
  }
  m_gridTransform = first.transform;
  m_nColumns = first.dimensionX;
  if (m_nColumns < kQrModuleSplitterMinModules) m_nColumns = -1;
  m_nRows = m_nColumns;
}

// Of two candidates, the one whose grid agrees better with its module size goes first; between two of one module
// count, the second whenever the first has a grid.
void QRModuleSplitter::PreferCandidate() {
  if (m_candidates.size() < 2) return;
  const auto disagreement = [](const QRCandidate& c) { return std::abs(MeanCellModuleSize(c) - c.moduleSize); };
  const auto other = std::ranges::find_if(
      m_candidates, [&](const QRCandidate& c) { return c.dimensionX != m_candidates.front().dimensionX; });
  const float d0 = disagreement(m_candidates.front());
  if (other != m_candidates.end()) {
    if (d0 > disagreement(*other)) std::swap(m_candidates.front(), *other);
  } else if (d0 > -1) {
    std::swap(m_candidates[0], m_candidates[1]);
  }
}

std::optional<codec::DecoderResult> QRModuleSplitter::Decode(codec::BitMatrix& bits) const {
  codec::qrcode::QRDecoder decoder{static_cast<MirrorMode>(m_nMirrorMode), m_codeArea->qr.model1Enabled};
  return codec::qrcode::DecodeQRBitMatrix(decoder, bits);
}

bool QRModuleSplitter::DecodeSampledModules(int scale) {
  const int count = std::min(static_cast<int>(m_candidates.size()), kSampledCandidates);
  for (int i = 0; i < count; ++i) {
    if (TimeIsUp()) return false;
    QRCandidate& candidate = m_candidates[i];
    QVMatrix moduleGrey;
    m_sampler->SampleBits(candidate, moduleGrey);
    if (candidate.bits.empty()) continue;
    const std::optional<codec::DecoderResult> decoded = Decode(candidate.bits);
    if (!decoded) continue;
    TakeSampledCorners(candidate.points, scale);
    // The sizes are given where the corners are, not in the enlarged working image: the reading is reported in the
    // cut-out, unscaled, so sizes of the enlarged image would give the caller modules `scale` times too large.
    auto result = MakeRef<codec::Result>(decoded->text, decoded->rawBytes, codec::ByteArray(), candidate.points,
                                         BF_QR_CODE, MathUtils::trunc(candidate.moduleSize / scale),
                                         candidate.width / scale, candidate.height / scale, m_codeArea->angle);
    QrModuleSplitterRate(*result, *decoded, candidate.dimensionX, candidate.confidence, m_codeArea->qr.model1Enabled);
    result->moduleMatrix = candidate.bits;
    m_result = result;
    return true;
  }
  return false;
}

void QRModuleSplitter::AdjustBoundaries(bool rowPhase) {
  const int tolerance = MathUtils::trunc(std::max(m_fModuleSize * kAnchorToleranceModules, kMinAnchorTolerance));
  EdgeTable& lists = m_edgeLists[rowPhase ? 0 : 1];
  const int n = m_nColumns;
  for (int k = 0; k < 3; ++k) {
    if (TimeIsUp()) return;
    // The bottom-left pattern lies on the last rows, the top-right one on the last columns.
    const bool farSide = (rowPhase && k == 2) || (!rowPhase && k == 1);
    const int offset = farSide ? n - kFinderModules : 0;
    for (const FinderLineRecord& line : m_finderLines[2 * k + (rowPhase ? 0 : 1)]) {
      if (TimeIsUp()) return;
      if (line.moduleLine < 0) continue;
      const int index = line.moduleLine + offset;
      // A line that names no module line of the symbol has no list to anchor.
      if (index < 0 || index >= static_cast<int>(lists.size()) || lists[index].empty()) continue;
      AnchorToFinderLine(lists[index], line, offset, rowPhase, tolerance);
    }
  }
}

void QRModuleSplitter::AnchorToFinderLine(EdgeList& list, const FinderLineRecord& line, int offset, bool rowPhase,
                                          int tolerance) const {
  const int axis = rowPhase ? 0 : 1;
  std::array<int, kRingEdges> anchors;
  anchors.fill(-1);
  const auto anchor = [&](int at, int boundary, int slot) {
    const int i = NearestEntry(list, at);
    if (std::abs(list[i].pos - at) >= tolerance) return;
    list[i].mark = EdgeCandidate::kObserved;
    list[i].link = offset + boundary;
    anchors[slot] = i;
  };
  const int rings = std::min(static_cast<int>(line.rings.size()), kRingEdges / 2);
  for (int j = 0; j < rings; ++j) {
    if (line.rings[j].start.x < 0) break;
    anchor(line.rings[j].start[axis], j, j);
    anchor(line.rings[j].end[axis], kFinderModules - j, kRingEdges - 1 - j);
  }

  // Between consecutive anchors, the count of intervals must be that of the pattern.
  int p = 0;
  while (p < kRingEdges && anchors[p] < 0) ++p;
  for (int q = p + 1; q < kRingEdges; ++q) {
    if (anchors[q] < 0) continue;
    const bool acrossCore = p < kRingEdges / 2 && q >= kRingEdges / 2;
    RespaceBetweenAnchors(list, anchors[p], anchors[q], q - p + (acrossCore ? kCoreExtraIntervals : 0));
    p = q;
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const EdgeCandidate& a, const EdgeCandidate& b) { return a.pos < b.pos; });
  while (!list.empty() && list.back().pos == kRemovedPos) list.pop_back();
}

QVRef<codec::Result> QRModuleSplitter::MakeQRSplitResult(const codec::DecoderResult& decoded,
                                                         const codec::BitMatrix& modules, const QuadPoints& corners,
                                                         int moduleSize, int dimension, int score, bool model1) {
  auto result = MakeSplitResult(decoded, modules, corners, moduleSize, BF_QR_CODE);
  QrModuleSplitterRate(*result, decoded, dimension, score, model1);
  return result;
}

bool QRModuleSplitter::DecodeSplitModules(QVMatrix& output, const ModuleCentres& centres,
                                          const BoundaryIndices& boundaries) {
  const std::optional<codec::DecoderResult> decoded = Decode(m_bits);
  // The margin and the corners are read through every module's boundary indices; where a module was left without
  // them (its colours were not all decided), they would read outside the lists, so both are then left alone.
  const bool valid = IndicesAreValid(m_edgeLists[0], m_edgeLists[1], boundaries, m_nColumns);
  if (decoded) {
    const int score = codec::CalcModuleContrastScore(m_moduleGrayImage, m_bits);
    m_result = MakeQRSplitResult(*decoded, m_bits, m_gridCorners, m_nModulePixels, m_nColumns, score,
                                 m_codeArea->qr.model1Enabled);
  } else if (valid) {
    FillMargin(output, boundaries);
  }
  if (valid) SetSplitCorners(boundaries);
  WriteFinderRecords(centres);
  return decoded.has_value();
}

void QRModuleSplitter::FillMargin(QVMatrix& output, const BoundaryIndices& boundaries) const {
  const int L = m_nModulePixels, N = m_nColumns;
  const float ms = m_fModuleSize;
  const QrModuleSplitterBoundaryLists lists{m_edgeLists[0], m_edgeLists[1], ms};
  const auto a = [&](int r, int c) { return boundaries[r][c].x; };
  const auto b = [&](int r, int c) { return boundaries[r][c].y; };
  const auto less = [ms](int v) { return MathUtils::trunc(static_cast<float>(v) - ms); };
  const auto more = [ms](int v) { return MathUtils::trunc(static_cast<float>(v) + ms); };
  // Warps the source rectangle, clamped into the image, onto one output cell.
  const auto paint = [&](int x0, int y0, int x1, int y1, int left, int top, int right, int bottom) {
    const auto sx0 = static_cast<float>(std::max(x0, 0)), sy0 = static_cast<float>(std::max(y0, 0));
    const auto sx1 = static_cast<float>(std::min(x1, m_nMaxX)), sy1 = static_cast<float>(std::min(y1, m_nMaxY));
    const auto l = static_cast<float>(left), t = static_cast<float>(top);
    const auto r = static_cast<float>(right), btm = static_cast<float>(bottom);
    const std::optional<Matrix3> warp = QVTransform::GetPerspectiveTransform(
        {QVPointF{sx0, sy0}, {sx1, sy0}, {sx1, sy1}, {sx0, sy1}}, {QVPointF{l, t}, {r, t}, {r, btm}, {l, btm}});
    // A source that the clamp squeezed to a line has no transform; its cell keeps the background.
    if (warp) WarpPerspectiveBlock(m_image, output, *warp, left, top, right, bottom);
  };

  const int last = N - 1;
  for (int i = -1; i <= N; ++i) {
    const int left = (i + 1) * L, right = (i + 2) * L;
    // The top cell of output column i + 1, then the bottom one.
    if (i < 0) {
      const int x = lists.X(0, a(0, 0)), y = lists.Y(0, b(0, 0));
      paint(less(x), less(y), x, y, left, 0, right, L);
      const int xb = lists.X(last, a(last, 0)), yb = lists.AfterY(0, b(last, 0));
      paint(less(xb), yb, xb, more(yb), left, (N + 1) * L, right, output.GetRows());
    } else if (i < N) {
      const int y = lists.Y(i, b(0, i));
      paint(lists.X(0, a(0, i)), less(y), lists.AfterX(0, a(0, i)), y, left, 0, right, L);
      const int yb = lists.AfterY(i, b(last, i));
      paint(lists.X(last, a(last, i)), yb, lists.AfterX(last, a(last, i)), more(yb), left, (N + 1) * L, right,
            output.GetRows());
    } else {
      const int x = lists.AfterX(0, a(0, last)), y = lists.Y(last, b(0, last));
      paint(x, less(y), more(x), y, left, 0, right, L);
      const int xb = lists.AfterX(last, a(last, last)), yb = lists.AfterY(last, b(last, last));
      paint(xb, yb, more(xb), more(yb), left, (N + 1) * L, right, output.GetRows());
    }
    if (i < 0 || i >= N) continue;
    // The left and right cells of module row i.
    const int top = (i + 1) * L, bottom = (i + 2) * L;
    const int xl = lists.X(i, a(i, 0));
    paint(less(xl), lists.Y(0, b(i, 0)), xl, lists.AfterY(0, b(i, 0)), 0, top, L, bottom);
    const int xr = lists.AfterX(i, a(i, last));
    paint(xr, lists.Y(last, b(i, last)), more(xr), lists.AfterY(last, b(i, last)), (N + 1) * L, top, output.GetCols(),
          bottom);
  }
}

void QRModuleSplitter::SetSplitCorners(const BoundaryIndices& boundaries) {
  const int last = m_nColumns - 1;
  const EdgeTable& rows = m_edgeLists[0];
  const EdgeTable& columns = m_edgeLists[1];
  // The boundary after entry k, or a module beyond the last one but inside the image.
  const auto next = [&](const EdgeList& list, int k, int max) {
    if (k + 1 < static_cast<int>(list.size())) return list[k + 1].pos;
    return MathUtils::trunc(std::min(static_cast<float>(list.back().pos) + m_fModuleSize, static_cast<float>(max)));
  };
  const QVPoint topLeft = boundaries[0][0], topRight = boundaries[0][last];
  const QVPoint bottomRight = boundaries[last][last], bottomLeft = boundaries[last][0];
  m_resultCorners = {QVPoint{rows[0][topLeft.x].pos, columns[0][topLeft.y].pos},
                     QVPoint{next(rows[0], topRight.x, m_nMaxX), columns[last][topRight.y].pos},
                     QVPoint{next(rows[last], bottomRight.x, m_nMaxX), next(columns[last], bottomRight.y, m_nMaxY)},
                     QVPoint{rows[last][bottomLeft.x].pos, next(columns[0], bottomLeft.y, m_nMaxY)}};
}

void QRModuleSplitter::WriteFinderRecords(const ModuleCentres& centres) {
  const int n = m_nColumns;
  // Without a table of every module row there are no pattern centres to take.
  if (static_cast<int>(centres.size()) < n) return;
  const std::array<QVPointF, 4> at{centres[kQrModuleSplitterFinderInset][kQrModuleSplitterFinderInset],
                                   centres[kQrModuleSplitterFinderInset][n - 1 - kQrModuleSplitterFinderInset],
                                   QVPointF{-1.0f, -1.0f},
                                   centres[n - 1 - kQrModuleSplitterFinderInset][kQrModuleSplitterFinderInset]};
  for (int i = 0; i < 4; ++i) {
    CodeAreaFinderPattern& finder = m_codeArea->qr.finders[i];
    finder.moduleSize = static_cast<float>(m_nModulePixels);
    finder.centre = at[i];
  }
}

}  // namespace quorvex::qcr
