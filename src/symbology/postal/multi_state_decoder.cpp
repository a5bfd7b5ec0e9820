#include "symbology/postal/multi_state_decoder.h"

#include <algorithm>
#include <cstdint>

#include "codemodel/reading_angle.h"
#include "platform/analysis/probe_line.h"
#include "settings/format_specification.h"

namespace quorvex::qcr {
namespace {

constexpr int kMaxLevelTilt = 3;

// One 32-bit word per bar.
codec::BitMatrix MakeStateMatrix(std::span<const int> barValues) {
  constexpr int kBitsPerBar = 32;
  codec::BitMatrix matrix(kBitsPerBar * static_cast<int>(barValues.size()), 1);
  for (int bar = 0; bar < std::ssize(barValues); ++bar) {
    for (const int bit : {0, 1}) {
      if (barValues[bar] >> bit & 1) matrix.set(kBitsPerBar * bar + bit, 0);
    }
  }
  return matrix;
}

int MeanLength(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  return MathUtils::round(a.GetRealLength() + b.GetRealLength()) / 2;
}

// The pixels by which edge 0 can move up, or edge 2 down, before it leaves the image.
int RoomBeyond(const QV_Quad& quad, int edge, const QVMatrix& image) {
  const auto& [p0, p1, p2, p3] = quad.GetVertices();
  const int right = image.GetCols() - 1, bottom = image.GetRows() - 1;
  if (edge == 0) return p0.y < p1.y ? std::min(p0.y, right - p1.x) : std::min(p1.y, p0.x);
  return p2.y < p3.y ? std::min(bottom - p3.y, right - p2.x) : std::min(p3.x, bottom - p2.y);
}

// Starts and lengths in ten-thousandths of `length` pixels: each length is rounded on its own, in single precision, and
// every start follows from the one before.
void RescaleRuns(RunList& runs, int length) {
  const auto scaled = [length](int pixels) {
    const int64_t product = static_cast<int64_t>(pixels) * QV_BinaryImageProbeLine::kNormalizedLength;
    return MathUtils::round(static_cast<float>(product) / static_cast<float>(length));
  };
  int start = scaled(runs.front().startOffset);
  for (SegmentInfo& run : runs) {
    run.normalizedStart = start;
    run.normalizedLength = scaled(run.length);
    start += run.normalizedLength;
  }
}

}  // namespace

int PostalProber::ExpectedRunCount() const {
  constexpr int kWithoutModule = 20, kMost = 512;
  constexpr float kSmallestModule = 0.1f;
  if (!(m_area.moduleSize > kSmallestModule)) return kWithoutModule;
  return std::min(kMost, static_cast<int>(m_image.GetCols() / m_area.moduleSize * 0.5));
}

RunList PostalProber::ProbeRow(int y) const {
  // Turning a row near 180 degrees by the angle is turning it by the angle less 180; it then still runs left to right.
  // An area without an angle has no tilt to give, and its row stays level.
  QV_LineSegmentEnhanced row({0, y}, {m_image.GetCols() - 1, y});
  const int tilt = m_area.angle == QCR_CodeArea::kAngleUnset ? 0 : LevelTilt(m_area.angle);
  if (tilt != 0 && std::abs(tilt) <= kMaxLevelTilt) row.Rotate(Alignment::Middle, tilt);
  return ProbeSegment(row);
}

RunList PostalProber::ProbeRowAtShare(double shareOfHeight) const {
  return ProbeRow(static_cast<int>(shareOfHeight * m_image.GetRows()));
}

RunList PostalProber::ProbeSegment(const QV_LineSegmentEnhanced& segment) const {
  ScanParameters parameters(m_image, segment);
  parameters.expectedRunCount = ExpectedRunCount();
  RunList runs = std::move(QV_BinaryImageProbeLine(parameters).GetSegmentInfoVector());
  if (runs.empty()) return runs;

  // A line that leaves the image early keeps the scale of the others.
  const int extent = std::abs(segment.Delta().x) + 1;
  const int end = runs.back().endOffset + 1;
  RescaleRuns(runs, extent < end || extent - end < 2 * m_area.moduleSize ? end : extent);
  return runs;
}

const QCR_BarcodeFormatSpecification* QCRMultiStateBarcodeDecoderBase::FindFormatSpecification(uint64_t format) const {
  return FindSpecificationForFormats(m_hints.formatSpecifications, format);
}

MirrorMode QCRMultiStateBarcodeDecoderBase::MirrorModeOf(uint64_t format) const {
  const QCR_BarcodeFormatSpecification* specification = FindFormatSpecification(format);
  return specification ? specification->mirrorMode : MM_NORMAL;
}

PostalResult QCRMultiStateBarcodeDecoderBase::MakeResult(uint64_t format, std::string text, std::span<const int> scores,
                                                         std::span<const int> barValues) const {
  const auto result = MakeRef<codec::Result>();
  result->format = format;
  result->text = std::move(text);
  result->confidence = CombineStateScores(scores);
  result->moduleMatrix = MakeStateMatrix(barValues);
  SetCorners(*result, m_area.GetVertices());
  result->width = MeanLength(m_area.GetEdge(0), m_area.GetEdge(2));
  result->height = MeanLength(m_area.GetEdge(1), m_area.GetEdge(3));
  result->moduleSize = MathUtils::round(m_area.moduleSize);
  result->angle = m_area.angle;
  return result;
}

void QCRMultiStateBarcodeDecoderBase::OrientResult(codec::Result& result, size_t barCount, bool flipped) const {
  result.moduleSize = MathUtils::round(result.width / (2.0 * barCount - 1));
  result.angle = ReadingAngle(m_area.angle, flipped);
  result.reversed = flipped;

  // The rows were read from left to right, whichever way the area points.
  const bool pointsRight = MathUtils::AngleDistance(m_area.GetEdge(0).GetAngle(), 0, 360) <= kMaxLevelTilt;
  QV_Quad corners(m_area.GetVertices());
  if (pointsRight == flipped) corners.ReorderVertices(2);
  SetCorners(result, corners.GetVertices());
}

void QCRMultiStateBarcodeDecoderBase::SetCorners(codec::Result& result, const QuadPoints& corners) {
  result.points.clear();
  for (const QVPoint corner : corners) result.points.emplace_back(corner);
}

// From the ends of the outer lines, moved in by the margins the middle line leaves before its first and after its last
// bar; then the top and bottom edges move out for as long as they cross about as many runs as their lines did.
QuadPoints QCRMultiStateBarcodeDecoderBase::CalcCodeCornersFromProbeLines(const RunList& upper, const RunList& middle,
                                                                          const RunList& lower) const {
  const QVPoint startMargin = std::ranges::find_if(middle, IsBarRun)->startPoint - middle.front().startPoint;
  const QVPoint endMargin = std::find_if(middle.rbegin(), middle.rend(), IsBarRun)->endPoint - middle.back().endPoint;
  QV_Quad quad(upper.front().startPoint + startMargin, upper.back().endPoint + endMargin,
               lower.back().endPoint + endMargin, lower.front().startPoint + startMargin);

  if (const int tolerance = MathUtils::round(0.1 * upper.size()); tolerance > 0) {
    GrowEdge(quad, 0, static_cast<int>(upper.size()), tolerance);
    GrowEdge(quad, 2, static_cast<int>(lower.size()), tolerance);
  }
  return quad.GetVertices();
}

void QCRMultiStateBarcodeDecoderBase::GrowEdge(QV_Quad& quad, int edge, int expectedRuns, int tolerance) const {
  constexpr int kStep = 2;
  // The bound only stops an edge whose room never shrinks; a quad that no longer holds together has no edge to probe
  // and ends the growth.
  for (int moved = 0; moved < m_image.GetRows() + m_image.GetCols(); moved += kStep) {
    const int room = RoomBeyond(quad, edge, m_image);
    quad.TranslateEdge(edge, EdgeMove::Outward, std::min(room, kStep));
    if (!quad.InitQuad() || room < kStep) return;
    if (std::abs(QV_BinaryImageProbeLine(m_image, quad.GetEdge(edge)).RunCount() - expectedRuns) >= tolerance) return;
  }
}

}  // namespace quorvex::qcr
