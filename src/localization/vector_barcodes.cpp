#include "localization/vector_barcodes.h"

#include "codemodel/geometry.h"
#include "decode/unit_results.h"
#include "localization/oned_zone_from_lines.h"
#include "localization/stacked_databar_rows.h"
#include "localization/vector_zone_decoding.h"
#include "locators/lines/zone_line_locator.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

// Pages are enlarged so that their shapes have whole coordinates, less so when they are large, so that coordinates stay
// well within an int.
int ScaleOfPage(int width) {
  constexpr int kSmallPage = 1000;
  constexpr int kMediumPage = 10000;
  return width <= kSmallPage ? 64 : width <= kMediumPage ? 10 : 1;
}

// Drawn edges that abut and turn by no more than this are joined into one line.
constexpr int kMergeTurnDegrees = 9;

// Dense drawings have hairlines that are no part of any barcode.
double MinimumExtent(const QVImageData& page) {
  constexpr size_t kDenseLineCount = 10000;
  constexpr double kHairlineShareOfHeight = 0.0005;
  return page.GetVectorLines().x.size() / 2 > kDenseLineCount ? kHairlineShareOfHeight * page.GetHeight() : 1.0;
}

bool IsBarColour(unsigned char grey, GrayscaleTransformationMode mode) {
  constexpr unsigned char kMiddleGrey = 128;
  return mode == GrayscaleTransformationMode::Inverted ? grey >= kMiddleGrey : grey <= kMiddleGrey;
}

// The half is added in double: added in float, a product a hair below one half would round up to one first.
int Scaled(float value, int scale) {
  return MathUtils::trunc(static_cast<double>(value * static_cast<float>(scale)) + 0.5);
}

std::vector<ScaledRect> ScaleRects(const QVVectorRects& drawn, int scale, double minExtent,
                                   GrayscaleTransformationMode mode) {
  std::vector<ScaledRect> rects(drawn.rects.size());
  for (size_t i = 0; i < drawn.rects.size(); ++i) {
    const QVRectF& rect = drawn.rects[i];
    if (!IsBarColour(drawn.grey[i], mode) || minExtent > rect.height || minExtent > rect.width) continue;
    ScaledRect& scaled = rects[i];
    scaled = {Scaled(rect.x, scale), Scaled(rect.y, scale), Scaled(rect.width, scale), Scaled(rect.height, scale)};
    scaled.centre = {scaled.x + scaled.width / 2, scaled.y + scaled.height / 2};
  }
  return rects;
}

std::vector<QV_ContourLine> ScaleLines(const QVImageData& page, int scale, float minLength,
                                       GrayscaleTransformationMode mode) {
  const QVVectorLines& drawn = page.GetVectorLines();
  const int width = page.GetWidth() * scale;
  const int height = page.GetHeight() * scale;
  std::vector<QV_ContourLine> lines;
  for (size_t j = 0; j + 1 < drawn.x.size(); j += 2) {
    if (!IsBarColour(drawn.grey[j / 2], mode)) continue;
    QVPoint start{Scaled(drawn.x[j], scale), Scaled(drawn.y[j], scale)};
    QVPoint end{Scaled(drawn.x[j + 1], scale), Scaled(drawn.y[j + 1], scale)};
    const auto isOnPage = [&](QVPoint p) { return p.x >= 0 && p.y >= 0 && p.x <= width && p.y <= height; };
    // A line with an end off the page is left out here rather than kept as a point at the origin. Such a point is one
    // pixel long, so it would enter the set only where the minimum length is one (unscaled pages of few lines), and
    // there it would be a stray mark at the corner that bounds no bar.
    if (!isOnPage(start) || !isOnPage(end)) continue;
    QV_ContourLine line(start, end);
    // No blank position is worked out for a line before it enters (`CalContourLineBlankPostionRelation`): a contour
    // line keeps none here, and the search over drawn lines reads none.
    if (static_cast<float>(line.GetPixelLength()) >= minLength) lines.push_back(line);
  }
  return lines;
}

// A corner of one inside the other, or two edges that cross. Unlike a test of separating edge lines, which holds for
// convex shapes only, this stays right for the crossed or hollow quadrilaterals that a reading's corners can form.
bool QuadsOverlap(const QV_Quad& a, const QV_Quad& b) {
  const auto anyCornerIn = [](const QV_Quad& outer, const QV_Quad& inner) {
    return std::ranges::any_of(
        inner.GetVertices(), [&](QVPoint p) { return outer.CalcPointPositionRelation(p, 0) != QuadRelation::Outside; });
  };
  if (anyCornerIn(a, b) || anyCornerIn(b, a)) return true;
  for (const QV_LineSegmentEnhanced& edgeA : a.GetEdges()) {
    for (const QV_LineSegmentEnhanced& edgeB : b.GetEdges()) {
      QVPoint crossing;
      if (GetLineSegmentsIntersection(edgeA, edgeB, crossing) == SegmentCrossing::OnBoth) return true;
    }
  }
  return false;
}

// The line search marks a linear zone with every family its bars may belong to (stacked rows and PDF417 beside the
// linear codes), so a zone is linear by its one-dimensional mark and its widths, not by that mark alone. One without
// widths has nothing to read and nothing to stack, and is dropped.
bool IsLinearZone(const QCR_CodeArea& zone) { return zone.format.Has(family::kOneD) && !zone.barWidths.empty(); }

// A linear zone runs from its first bar edge to its last; edges drawn the other way round meet crosswise.
void SpanFirstAndLastEdges(QCR_CodeArea& zone, std::span<const QV_ContourLine> lines) {
  constexpr int kSameDirection = 5;
  const QV_ContourLine& first = lines[zone.sourceIndices.front()];
  const QV_ContourLine& last = lines[zone.sourceIndices.back()];
  // Compared unsigned: a signed difference would take every pair of opposite edges for alike, and cross the quad.
  const bool alike = MathUtils::AngleDistance(first.GetAngle(), last.GetAngle(), 360) < kSameDirection;
  QuadPoints corners = alike ? QuadPoints{first.Start(), last.Start(), last.End(), first.End()}
                             : QuadPoints{first.Start(), last.End(), last.Start(), first.End()};
  // Turned clockwise by exchanging the ends of the two bar edges, so that edges 0 and 2 still run across the bars.
  if (!QV_Quad(corners).IsClockWise()) corners = {corners[1], corners[0], corners[3], corners[2]};
  zone.SetVertices(corners);
}

QV_LineSegmentEnhanced AxisOf(const QV_Quad& zone) {
  const auto middle = [&](int edge) { return (zone.GetEdge(edge).Start() + zone.GetEdge(edge).End()) / 2; };
  return {middle(3), middle(1)};
}

QVPoint MidPointOf(const QV_LineSegmentEnhanced& line) { return (line.Start() + line.End()) / 2; }

// Turned clockwise by exchanging the ends of edges 0 and 2, which keep their places.
QuadPoints ClockwiseQuad(const QuadPoints& points) {
  return QV_Quad(points).IsClockWise() ? points : QuadPoints{points[1], points[0], points[3], points[2]};
}

// The rectangle along the first quadrilateral that holds both.
QuadPoints BoundingQuadAlongFirst(const QV_Quad& first, const QV_Quad& second) {
  constexpr double kPi = 3.141592653;
  const double theta = first.GetOrientationAngle() * kPi / 180;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const QVPoint origin = first.GetVertex(0);
  double uMin = std::numeric_limits<double>::max(), uMax = std::numeric_limits<double>::lowest();
  double vMin = uMin, vMax = uMax;
  // `ExtendProjectionRange` is folded into this loop: the ranges are widened by each quadrilateral in turn, and only
  // here.
  for (const QV_Quad* quad : {&first, &second}) {
    for (QVPoint p : quad->GetVertices()) {
      const double dx = p.x - origin.x;
      const double dy = p.y - origin.y;
      const double u = dx * c + dy * s;
      const double v = -dx * s + dy * c;
      uMin = std::min(uMin, u);
      uMax = std::max(uMax, u);
      vMin = std::min(vMin, v);
      vMax = std::max(vMax, v);
    }
  }
  const auto back = [&](double u, double v) {
    return QVPoint{static_cast<int>(std::lround(u * c - v * s + origin.x)),
                   static_cast<int>(std::lround(u * s + v * c + origin.y))};
  };
  return ClockwiseQuad({back(uMin, vMin), back(uMax, vMin), back(uMax, vMax), back(uMin, vMax)});
}

// The quadrilateral between the nearest long edges of two rows.
QuadPoints QuadBetweenFacingEdges(const QV_Quad& first, const QV_Quad& second) {
  constexpr std::array<std::pair<int, int>, 4> kPairs{{{0, 0}, {0, 2}, {2, 0}, {2, 2}}};
  double nearest = std::numeric_limits<double>::max();
  std::pair<int, int> chosen = kPairs[0];
  for (const auto& pair : kPairs) {
    const QV_LineSegmentEnhanced& a = first.GetEdge(pair.first);
    const QV_LineSegmentEnhanced& b = second.GetEdge(pair.second);
    const double mean = (a.CalcAbsDistanceToPoint(MidPointOf(b)) + b.CalcAbsDistanceToPoint(MidPointOf(a))) / 2;
    if (mean < nearest) {
      nearest = mean;
      chosen = pair;
    }
  }
  const QV_LineSegmentEnhanced& a = first.GetEdge(chosen.first);
  const QV_LineSegmentEnhanced& b = second.GetEdge(chosen.second);
  const int turn = std::abs(a.GetAngle() - b.GetAngle());
  return ClockwiseQuad(turn >= 175 && turn <= 185 ? QuadPoints{a.Start(), a.End(), b.Start(), b.End()}
                                                  : QuadPoints{a.Start(), a.End(), b.End(), b.Start()});
}

bool IsStackedRowCandidate(const QCR_CodeArea& zone) {
  return zone.format.Has(family::kOneD | family::kDataBar) && !zone.barWidths.empty();
}

// `PdfVectorData` has no record of its own: the page image is held by reference and its vector lines and rectangles
// are read from it, since the page outlives the read.
class PageReader {
 public:
  PageReader(QCR_CodeAreaDecoder& decoder, const QVImageData& page, GrayscaleTransformationMode mode)
      : m_decoder(decoder), m_page(page), m_mode(mode) {
    m_drawn.scale = ScaleOfPage(page.GetWidth());
    m_minExtent = MinimumExtent(page);
    m_drawn.rects = ScaleRects(page.GetVectorRects(), m_drawn.scale, m_minExtent, mode);
    m_drawn.pageRects = page.GetVectorRects().rects;
  }

  void Read() {
    CodeAreaList areas = LocateZones();
    CodeAreaList retries;
    for (const QVRef<QCR_CodeArea>& zone : areas) {
      if (IsLinearZone(*zone)) SpanFirstAndLastEdges(*zone, m_lineSet->GetLinesVec());
    }
    for (size_t i = 0; i < areas.size(); ++i) {
      QCR_CodeArea& zone = *areas[i];
      // Zones of the line search may come without an angle; the readings and stacked rows take theirs from it.
      if (zone.angle == QCR_CodeArea::kAngleUnset) zone.UpdateAngle();
      const ZoneReading reading = DecodeZone(zone);
      if (reading.outcome == ZoneOutcome::Retry) retries.push_back(areas[i]);
      if (reading.outcome != ZoneOutcome::Decoded) continue;
      const QVRef<DecodeBarcodeObject> barcode = Publish(*reading.result);
      if (barcode) RemoveCoveredZones(areas, i, *barcode);
    }
    ReadStackedRows(retries);
  }

 private:
  CodeAreaList LocateZones() {
    const int scale = m_drawn.scale;
    const auto minLength = static_cast<float>(scale * m_minExtent);
    // The line set is built with the scaled page size (`QVImgLineSet::SetBinImgWidthHeight`) and the merged lines,
    // which MergeLines gives without a `QVLineImgRegion` over a copy of the set.
    m_lineSet.emplace(m_page.GetWidth() * scale, m_page.GetHeight() * scale,
                      MergeLines(ScaleLines(m_page, scale, minLength, m_mode), -1, kMergeTurnDegrees, true),
                      QCRBarcodeZoneLineLocator::kDrawnPageBlockSize);
    const QVImgLineSet& lineSet = *m_lineSet;
    QVContourImg contours(QVMatrix(), m_decoder.GetSourceImageObject()->GetTimeoutChecker());
    contours.SetWidthHeight(lineSet.Width(), lineSet.Height());
    contours.SetOptionBarcodeFormat(m_decoder.GetTaskSetting().GetBarcodeFormatIds());
    for (const QV_ContourLine& line : lineSet.GetLinesVec()) {
      QVLog::WriteTextLog(9, "start : %d, %d, end : %d, %d", line.Start().x, line.Start().y, line.End().x,
                          line.End().y);
    }
    QVLog::WriteTextLog(9, "line size : %zu", lineSet.GetLinesVec().size());
    QVLog::WriteTextLog(9, "barcodeFormat :%d",
                        static_cast<int>(static_cast<uint32_t>(m_decoder.GetTaskSetting().GetBarcodeFormatIds())));
    // The empty binary image tells the locator that it works on drawn lines. It uses the line set's own spatial index,
    // needs no blank positions of the lines (the lines keep none) and runs on this thread, so no index, map or line
    // region is built for it.
    CodeAreaList areas;
    QCRBarcodeZoneLineLocator(contours, lineSet, {}).IterateLinesToAssembleCode(areas);
    QVLog::WriteTextLog(9, "linesSuspectedLocInfoSet size : %zu", areas.size());
    return areas;
  }

  ZoneReading DecodeZone(QCR_CodeArea& zone) const {
    if (zone.format.Is(family::kNone) || (!IsLinearZone(zone) && !zone.IsConvex())) {
      return {ZoneOutcome::Dropped};
    }
    if (IsLinearZone(zone)) return DecodeLinearZone(zone);
    if (zone.format.Is(family::kAztec)) return DecodeAztecZone(zone, m_drawn);
    if (zone.format.Is(family::kPdf417)) return DecodePdf417Zone(zone, m_drawn);
    if (zone.format.Is(family::kMicroPdf417)) return DecodeMicroPdf417Zone(zone, m_drawn);
    if (zone.format.Is(family::kPostal)) {
      QVRef<codec::Result> result = DecodePostalZoneStates(m_decoder.GetTaskSetting(), zone, m_drawn.scale);
      return result ? ZoneReading{ZoneOutcome::Decoded, result} : ZoneReading{ZoneOutcome::Retry};
    }
    // A word that mixes a barred family with others is dropped here instead of going to the square-module path,
    // which reads only QR Code and DataMatrix and would give nothing for it either.
    if (zone.format.Has(family::kOneD | family::kPostal | family::kPdf417 | family::kMicroPdf417)) {
      return {ZoneOutcome::Dropped};
    }
    return DecodeSquareModuleZone(zone, m_drawn);
  }

  ZoneReading DecodeLinearZone(QCR_CodeArea& zone) const {
    std::vector<int>& widths = zone.barWidths;
    QVLog::WriteTextLog(9, "amssembleLinesDistanceVec size :%zu", widths.size());
    DropUnpairedEndWidth(widths);
    const QCR_BarcodeReaderTaskSetting& task = m_decoder.GetTaskSetting();
    const QVRef<codec::Result> result =
        DecodeOnedZoneFromLines(task.GetBarcodeFormatIds(), task.GetFormatSpecifications(), widths,
                                m_lineSet->GetLinesVec(), zone.sourceIndices);
    if (!result) return {ZoneOutcome::Retry};
    int narrowest = std::numeric_limits<int>::max();
    for (const int width : widths) {
      if (width > 0) narrowest = std::min(narrowest, width);
    }
    result->moduleSize = narrowest / m_drawn.scale;
    PreferUpcA(*result, task.GetBarcodeFormatIds());
    return {ZoneOutcome::Decoded, result};
  }

  // The linear zones that did not read alone may be the rows of one stacked DataBar symbol: rows that run alike (or
  // opposite), lie close to each other and have drawn shapes between them are read together.
  void ReadStackedRows(CodeAreaList& retries) const {
    constexpr int kSameDirection = 5;
    constexpr int kOppositeFrom = 176;
    constexpr int kOppositeTo = 184;
    constexpr size_t kMinShapesBetween = 10;
    for (size_t i = 0; i < retries.size(); ++i) {
      QCR_CodeArea& first = *retries[i];
      if (!IsStackedRowCandidate(first)) continue;
      const QV_LineSegmentEnhanced axis = AxisOf(first);
      const int angle = axis.GetAngle();
      std::vector<std::vector<int>> rows{first.barWidths};
      bool merged = false;
      for (size_t j = i + 1; j < retries.size();) {
        QCR_CodeArea& other = *retries[j];
        if (!IsStackedRowCandidate(other)) {
          ++j;
          continue;
        }
        const QV_LineSegmentEnhanced otherAxis = AxisOf(other);
        const int turn = std::abs(angle - otherAxis.GetAngle());
        const bool isOpposite = turn >= kOppositeFrom && turn <= kOppositeTo;
        // The quadrilateral between the rows is made before the turn is judged; it only costs time when the turn fails.
        const QV_Quad between(QuadBetweenFacingEdges(first, other));
        const int corner = between.GetInteriorAngles()[0];
        if ((turn >= kSameDirection && !isOpposite) || corner < 45 || corner > 135) {
          ++j;
          continue;
        }
        const size_t shapes = SelectRectsTouchingQuad(between.GetVertices(), m_drawn.rects).size();
        const auto gap = static_cast<int>(between.GetEdge(0).CalcAbsDistanceToPoint(MidPointOf(between.GetEdge(2))));
        const auto length = static_cast<int>(first.GetEdge(1).CalcAbsDistanceToPoint(MidPointOf(first.GetEdge(3))));
        if (isOpposite) std::ranges::reverse(other.barWidths);
        if (shapes <= kMinShapesBetween || 0.2 * length <= gap) {
          ++j;
          continue;
        }
        const LineSide side = axis.CalcPointPositionStatus(MidPointOf(otherAxis));
        if (side == LineSide::Left) rows.insert(rows.begin(), other.barWidths);
        if (side == LineSide::Right) rows.push_back(other.barWidths);
        first.SetVertices(BoundingQuadAlongFirst(first, other));
        retries.erase(retries.begin() + static_cast<std::ptrdiff_t>(j));
        first.format.Add(family::kDataBar);
        merged = true;
      }
      if (merged) DecodeStackedRows(first, rows);
    }
  }

  // Stacked Omnidirectional first, then Expanded Stacked; each as the rows lie and turned half round.
  void DecodeStackedRows(QCR_CodeArea& zone, std::vector<std::vector<int>>& rows) const {
    const QCR_BarcodeReaderTaskSetting& task = m_decoder.GetTaskSetting();
    for (const uint64_t format : {BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, BF_GS1_DATABAR_EXPANDED_STACKED}) {
      DecodeHints hints{.formatSpecifications = task.GetFormatSpecifications()};
      hints.formats = format;
      hints.formatSpecification = task.FindFormatSpecification(format);
      bool hasResult = false;
      for (int attempt = 0; attempt < 2; ++attempt) {
        // A row that lay on the first row's axis joined no list, so there may be one row only.
        if (format == BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL && attempt == 0 && rows.size() > 1 &&
            rows[0].size() > rows[1].size()) {
          continue;
        }
        if (attempt == 1) {
          std::ranges::reverse(rows);
          for (std::vector<int>& row : rows) std::ranges::reverse(row);
        }
        const QVRef<codec::Result> result = DecodeStackedDataBarRows(rows, format, hints);
        hasResult = result != nullptr;
        if (!result) continue;
        result->confidence = 100;
        result->angle = (zone.GetAngle() + 180 * attempt) % 360;
        if (attempt == 1) zone.ReorderVertices(2);
        for (QVPoint vertex : zone.GetVertices()) {
          const QVPoint page = vertex / m_drawn.scale;
          result->points.emplace_back(QVPoint{std::max(page.x, 0), std::max(page.y, 0)});
        }
        if (PublishOnPage(*result)) return;
      }
      if (hasResult) return;
    }
  }

  // The result's points go back to page units, which are those of the region.
  QVRef<DecodeBarcodeObject> Publish(codec::Result& result) const {
    result.confidence = 100;
    const auto scale = static_cast<float>(m_drawn.scale);
    for (codec::ResultPoint& point : result.points) point = codec::ResultPoint(point.x / scale, point.y / scale);
    // An add-on read beside the symbol has its corners in the same enlarged units.
    for (const QVRef<codec::Result>& extra : result.extraResults) {
      for (codec::ResultPoint& point : extra->points) point = codec::ResultPoint(point.x / scale, point.y / scale);
    }
    return PublishOnPage(result);
  }

  // The phase cache keeps regions by type alone, so a published barcode is registered without a hash id.
  QVRef<DecodeBarcodeObject> PublishOnPage(const codec::Result& result) const {
    const auto placeholder = MakeRef<QVRegionImageInfo>(QVMatrix());
    const DecodeBarcodeObject read(placeholder, result, false);
    const QVRegionObject& region = *m_decoder.GetRegion();
    auto barcode =
        MakeRef<DecodeBarcodeObject>(m_decoder.GetSourceImageObject(), read, Matrix3(), region.GetRegionImageInfo());
    if (!QuadsOverlap(*barcode, region)) return nullptr;
    m_decoder.PublishDecodedBarcode(barcode);
    return barcode;
  }

  void RemoveCoveredZones(CodeAreaList& areas, size_t decoded, const QV_Quad& barcode) const {
    for (size_t j = decoded + 1; j < areas.size();) {
      const QVPoint centre = areas[j]->CalcCentralPoint() / m_drawn.scale;
      if (barcode.CalcPointPositionRelation(centre) == QuadRelation::Inside) {
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }

  QCR_CodeAreaDecoder& m_decoder;
  const QVImageData& m_page;
  GrayscaleTransformationMode m_mode;
  DrawnPage m_drawn;
  double m_minExtent = 1;
  std::optional<QVImgLineSet> m_lineSet;
};

}  // namespace

void ReadPdfVectorBarcodes(QCR_CodeAreaDecoder& decoder, GrayscaleTransformationMode mode) {
  const QVImageData* page = decoder.GetRegion()->GetRegionImageInfo()->GetVectorPage();
  if (!page || !page->HasVectorData()) return;
  PageReader(decoder, *page, mode).Read();
}

}  // namespace quorvex::qcr
