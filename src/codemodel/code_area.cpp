#include "codemodel/code_area.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "codemodel/geometry.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

constexpr int kRightAngle = 90;
constexpr int kRightAngleTolerance = 2;

void TransformMaxiCodeRecord(CodeAreaImageRecord& record, const Matrix3& transform, float scale) {
  record.centre = transform.Map(record.centre);
  record.sourceCentre = transform.Map(record.sourceCentre);
  record.scale = MathUtils::trunc(scale);
  record.bullseyeRadius *= scale;
  record.verticalExtent = MathUtils::trunc(record.verticalExtent * scale);
  record.horizontalExtent = MathUtils::trunc(record.horizontalExtent * scale);
  record.corners = transform.Map(record.corners);
  // The way back is scaled along with the sizes. Scaling by exactly 1 changes nothing, so 1 is not singled out. The
  // record keeps no word beside the matrix to clear.
  Matrix3 back = transform.Inverted();
  QVTransform::AddScaleTimeToOperateMat(back, scale, scale);
  record.transform = back.Inverted();
}

// The refinement record is mapped first rather than last: no record reads another, so the order changes nothing.
void TransformFamilyRecords(QCR_CodeArea& area, const Matrix3& transform, float scale) {
  TransformMarkRecord(area.refine, transform, scale);
  if (area.format.Has(family::kDataBar)) {
    for (RowBeyondEdge* row : {&area.scanRows.beyondEdge0, &area.scanRows.beyondEdge2}) {
      row->start = transform.Map(row->start);
      row->end = transform.Map(row->end);
    }
  }
  switch (area.format.families) {
    case family::kPostal:
      return QVTransform::CalOperatePts(transform, area.postal.probePoints);
    case family::kAztec:
      return area.aztec.Transform(transform, scale);
    case family::kQr:
    case family::kMicroQr:
      return area.qr.Transform(transform, scale);
    case family::kDataMatrix:
      for (CodeAreaSideFeature& side : area.dataMatrix.sides) side.thickness *= scale;
      return;
    case family::kMaxiCode:
      return TransformMaxiCodeRecord(area.maxiCode, transform, scale);
    case family::kPdf417:
      return area.pdf417.Transform(transform, scale);
  }
}

bool IsRightAngle(int degrees) { return std::abs(degrees - kRightAngle) <= kRightAngleTolerance; }

// Whether the corners that the family's decoder relies on may be out of square.
bool IsShapeSuspect(const QCR_CodeArea& area, const std::array<int, 4>& angles) {
  bool hasSquareSide = false;
  if (!area.format.Has(family::kOneD | family::kPdf417)) {
    for (int i = 0; i < 4; ++i) hasSquareSide |= IsRightAngle(angles[i]) && IsRightAngle(angles[(i + 1) % 4]);
  }
  if (area.format.Has(family::kQr)) {
    constexpr int kMaxLegDifferenceInModules = 5;
    const float legDifference = std::abs(area.GetEdge(0).GetRealLength() - area.GetEdge(3).GetRealLength());
    return legDifference > kMaxLegDifferenceInModules * area.moduleSize || !IsRightAngle(angles[0]) || !hasSquareSide ||
           std::ranges::count(area.edgeConfirmed, true) == 4;
  }
  if (area.format.Has(family::kMicroQr) && std::abs(angles[0] - kRightAngle) < kRightAngleTolerance) return false;
  return !hasSquareSide;
}

bool OppositeEdgesDiffer(const QV_Quad& quad, int edge) {
  constexpr float kMaxLengthRatio = 1.25f;
  const auto [shorter, longer] =
      std::minmax({quad.GetEdge(edge).GetRealLength(), quad.GetEdge(edge + 2).GetRealLength()});
  return longer > kMaxLengthRatio * shorter;
}

}  // namespace

void TransformMarkRecord(CodeAreaRefineInfo& marks, const Matrix3& transform, float scale) {
  // Within this share of the measuring image's scale the area is taken to be back there.
  constexpr double kBackTolerance = 0.05;
  // Kept: a record that no locator filled (zone -1) is left as it is. Mapping it would only move its zero vertices to
  // wherever the origin lands, and nothing reads the vertices of an unused record.
  if (marks.zoneId < 0) return;
  const std::array<int*, 8> sizes{&marks.markWidth, &marks.markHeight, &marks.minWidth, &marks.maxWidth,
                                  &marks.minHeight, &marks.maxHeight,  &marks.pitchA,   &marks.pitchB};
  if (marks.scale == 1.0) {
    for (size_t i = 0; i < sizes.size(); ++i) marks.measuredSizes[i] = *sizes[i];
  }
  marks.scale *= scale;
  const bool isBack = std::abs(marks.scale - 1.0) < kBackTolerance;
  if (isBack) marks.scale = 1.0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    *sizes[i] = isBack ? marks.measuredSizes[i] : MathUtils::trunc(marks.measuredSizes[i] * marks.scale);
  }
  QVTransform::CalOperatePts(transform, marks.markPoints);
  marks.vertices = transform.Map(marks.vertices);
  // The record has no single point of its own beside these to map.
}

QVRef<QCR_CodeArea> QCR_CodeArea::Clone() const { return MakeRef<QCR_CodeArea>(*this); }

void QCR_CodeArea::DropScanReadingsIfMoved(const QuadPoints& measuredAt) {
  if (GetVertices() == measuredAt) return;
  scanRuns.clear();
  scanLineEnds.clear();
}

QVRef<QCR_CodeArea> QCR_CodeArea::CreateTransformed(const Matrix3& transform) const {
  QVRef<QCR_CodeArea> mapped = Clone();
  mapped->SetVertices(transform.Map(GetVertices()));
  mapped->UpdateAngle();
  const float perimeter = Perimeter(*this);
  const float mappedPerimeter = Perimeter(*mapped);
  const float scale = perimeter > 0 && !std::isnan(mappedPerimeter) ? mappedPerimeter / perimeter : 1.0f;
  mapped->moduleSize *= scale;
  // No reference point is kept on the area (see the members), so none is mapped here.
  TransformFamilyRecords(*mapped, transform, scale);
  return mapped;
}

bool QCR_CodeArea::IsDistorted() const {
  constexpr int kMaxSkew = 3;
  constexpr int kMaxLinearSkew = 10;
  // The families that are never corrected are ruled out first, before any angle is measured; the answer is the
  // same as testing them last. MaxiCode and postal codes are ruled out wherever they appear in the family word, DataBar
  // only as the area's one family: an area that may still be a linear code of another kind is measured like one.
  if (format.Is(family::kDataBar) || format.Has(family::kPostal | family::kMaxiCode)) return false;
  const std::array<int, 4> angles = GetInteriorAngles();
  if (!IsShapeSuspect(*this, angles)) return false;
  const int maxSkew = format.Has(family::kOneD) ? kMaxLinearSkew : kMaxSkew;
  return std::ranges::any_of(angles, [&](int degrees) { return std::abs(degrees - kRightAngle) > maxSkew; }) ||
         OppositeEdgesDiffer(*this, 0) || OppositeEdgesDiffer(*this, 1);
}

int QCR_CodeArea::GetMaxEdgeLength() const {
  int length = m_maxEdgeLength.value.load(std::memory_order_relaxed);
  if (length >= 0) return length;
  length = 0;
  for (const QV_LineSegmentEnhanced& edge : GetEdges()) {
    length = std::max(length, static_cast<int>(edge.GetRealLength() + 0.5f));
  }
  m_maxEdgeLength.value.store(length, std::memory_order_relaxed);
  return length;
}

std::string QCR_CodeArea::ToString() const {
  std::string text;
  for (QVPoint vertex : GetVertices()) {
    text += (text.empty() ? "(" : " (") + std::to_string(vertex.x) + ',' + std::to_string(vertex.y) + ')';
  }
  char tail[96];
  std::snprintf(tail, sizeof tail, ", %.2f, format %u", moduleSize, format.families);
  return text + tail;
}

// Lines that do not meet keep their old corner. An area of unknown image size (0 x 0), like one of an image of two
// pixels or fewer across, has no inner range to keep to and is left where the lines meet.
void QCR_CodeArea::CalcIntersectionsOfEdges() {
  const auto keepInside = [](int value, int size) { return size > 2 ? std::clamp(value, 1, size - 2) : value; };
  for (int i = 0; i < 4; ++i) {
    const QVPoint corner = IntersectLineSegments(GetEdge(i + 3), GetEdge(i)).value_or(m_vertices[i]);
    m_vertices[i] = {keepInside(corner.x, imageWidth), keepInside(corner.y, imageHeight)};
  }
  SetEdges();
}

void LogCodeArea(int level, const char* label, const QCR_CodeArea& area) {
  if (QVLog::AllowLogging(level, kLogText)) QVLog::WriteTextLog(level, "%s %s", label, area.ToString().c_str());
}

void SortCodeAreasByArea(CodeAreaList& areas) {
  std::ranges::stable_sort(areas, std::greater(), [](const QVRef<QCR_CodeArea>& area) { return area->GetArea(); });
}

VertexMatch MatchVertices(const QuadPoints& a, const QuadPoints& b, int tolerance) {
  std::array<bool, 4> taken{};
  bool exact = true;
  for (QVPoint vertex : a) {
    const auto isPartner = [&](int i) {
      const QVPoint offset = b[i] - vertex;
      return !taken[i] && std::abs(offset.x) < tolerance && std::abs(offset.y) < tolerance;
    };
    int partner = 0;
    while (partner < 4 && !isPartner(partner)) ++partner;
    if (partner == 4) return VertexMatch::None;
    taken[partner] = true;
    exact = exact && b[partner] == vertex;
  }
  return exact ? VertexMatch::Exact : VertexMatch::Near;
}

VertexMatch MatchCodeAreaVertices(const QCR_CodeArea& a, const QCR_CodeArea& b, int tolerance, bool ignoreFamily) {
  if (!ignoreFamily && a.format.families != b.format.families) return VertexMatch::None;
  return MatchVertices(a.GetVertices(), b.GetVertices(), tolerance);
}

}  // namespace quorvex::qcr
