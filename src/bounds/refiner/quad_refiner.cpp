#include "bounds/refiner/quad_refiner.h"

#include <algorithm>
#include <optional>

#include "platform/analysis/blob_fill.h"
#include "platform/core/math_utils.h"
#include "platform/core/quad.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

// Pitches this far apart cannot both be module pitches: the smaller one is taken for every edge.
constexpr float kMaxPitchRatio = 2.0f;
// An edge whose direction is this close to the first module axis runs along it.
constexpr int kPitchAngleTolerance = 2;
// Codes whose smaller pitch is at most this many pixels are searched on a crop scaled by two.
constexpr int kSmallPitch = 8;
constexpr float kUpScale = 2.0f;
// A mark whose blob cannot be measured.
constexpr int kQuadRefinerUnmeasured = 99999;
constexpr int kQuadRefinerMinEdgePixels = 3;
// The blob searches ask the timeout checker before every this many marks.
constexpr int kMarksBetweenTimeChecks = 10;

struct MarkSize {
  int width = kQuadRefinerUnmeasured;
  int height = kQuadRefinerUnmeasured;
};

struct Ranked {
  int value;
  int index;
  bool operator<(const Ranked& other) const { return value != other.value ? value < other.value : index < other.index; }
};

bool IsOutlier(int value, int mean) { return value < mean / 2 || value > 2 * mean; }

// Flags the points of outlying values from one end of the sorted lists, widths first and then heights.
void FlagOutliersFromEnd(const std::vector<Ranked>& widths, const std::vector<Ranked>& heights, int meanWidth,
                         int meanHeight, bool fromLargest, std::vector<bool>& flagged) {
  const int n = static_cast<int>(widths.size());
  const int direction = fromLargest ? -1 : 1;
  int i = fromLargest ? n - 1 : 0;
  for (; i >= 0 && i < n && IsOutlier(widths[i].value, meanWidth); i += direction) flagged[widths[i].index] = true;
  for (i += direction; i >= 0 && i < n && IsOutlier(heights[i].value, meanHeight); i += direction)
    flagged[heights[i].index] = true;
}

int TrimmedMean(const std::vector<Ranked>& values, const std::vector<Ranked>& others, int n) {
  int sum = 0;
  for (int i = static_cast<int>(0.1 * n); i < 0.9 * n; ++i) {
    if (values[i].value == kQuadRefinerUnmeasured || others[i].value == kQuadRefinerUnmeasured) continue;
    sum += values[i].value;
  }
  return static_cast<int>(sum / (0.8 * n) + 0.5);
}

// The side of edge k on which the mid point of edge j lies.
LineSide SideOf(const RefinerEdges& edges, int k, int j) {
  return edges[k].CalcPointPositionStatus(edges[j].GetMidPoint(), 1);
}

}  // namespace

QuadSides SidesOfQuad(const std::array<QVPoint, 4>& vertices) {
  QuadSides sides;
  for (int k = 0; k < 4; ++k) {
    sides.edges.emplace_back(QV_LineSegmentEnhanced(vertices[k], vertices[(k + 1) % 4]));
    sides.centre += vertices[k];
  }
  sides.centre = {sides.centre.x / 4, sides.centre.y / 4};
  return sides;
}

bool SameOrientation(const RefinerEdges& before, const RefinerEdges& after, int k, int j) {
  return SideOf(before, k, j) == SideOf(after, k, j);
}

CodeAreaQuadRefiner::CodeAreaQuadRefiner(const QVMatrix& binaryImage, const QVMatrix& profileImage,
                                         const QVTimeoutChecker* timeout, QVRef<QCR_CodeArea> codeArea, int /*mode*/)
    : m_binaryImage(binaryImage), m_profileImage(profileImage), m_timeout(timeout), m_codeArea(std::move(codeArea)) {}

void CodeAreaQuadRefiner::InitEdgeSteps() {
  const CodeAreaRefineInfo& record = Record();
  const int lo = std::min(record.pitchA, record.pitchB);
  const int hi = std::max(record.pitchA, record.pitchB);
  // A pitch of 0 beside a measured one lies as far from it as pitches can; two of 0 are not apart.
  const bool farApart = lo != 0 ? static_cast<float>(hi) / static_cast<float>(lo) > kMaxPitchRatio : hi > 0;
  if (farApart) {
    m_edgeSteps.fill(lo);
    return;
  }
  const int angle = QV_LineSegmentEnhanced(record.vertices[0], record.vertices[1]).GetAngle(AngleDomain::Full);
  if (std::abs(angle - record.pitchAngle) > kPitchAngleTolerance)
    m_edgeSteps = {record.pitchA, record.pitchA, record.pitchB, record.pitchB};
  else
    m_edgeSteps = {record.pitchB, record.pitchB, record.pitchA, record.pitchA};
}

void CodeAreaQuadRefiner::ScaleQuad(QVPoint origin, float factor) {
  // Two images that hold the same pixels are scaled once and stay one image, so that blobs erased in the profile image
  // are gone from the binary one too, as they were before the scaling.
  const bool shared = m_binaryImage.SharesPixelsWith(m_profileImage);
  m_binaryImage = QVTransform::Scale(m_binaryImage, factor, factor, Interpolation::Area);
  m_profileImage = shared ? m_binaryImage : QVTransform::Scale(m_profileImage, factor, factor, Interpolation::Area);
  if (!m_greyImage.empty()) m_greyImage = QVTransform::Scale(m_greyImage, factor, factor, Interpolation::Area);
  CodeAreaRefineInfo& record = Record();
  record.pitchA = static_cast<int>(record.pitchA * factor);
  record.pitchB = static_cast<int>(record.pitchB * factor);
  record.markWidth = static_cast<int>(record.markWidth * factor);
  record.markHeight = static_cast<int>(record.markHeight * factor);
  if (record.markWidth <= 0) record.markWidth = record.pitchA;
  if (record.markHeight <= 0) record.markHeight = record.pitchB;
  const auto scaled = [&](QVPoint p) {
    return QVPoint(static_cast<int>((p.x - origin.x) * factor), static_cast<int>((p.y - origin.y) * factor));
  };
  for (QVPoint& vertex : record.vertices) vertex = scaled(vertex);
  for (QVPoint& mark : record.markPoints) mark = scaled(mark);
}

std::array<int, 4> CodeAreaQuadRefiner::GetPointsBoundingBox(const std::vector<QVPoint>& points) {
  std::array<int, 4> box{points[0].x, points[0].x, points[0].y, points[0].y};
  for (const QVPoint p : points) {
    box[0] = std::min(box[0], p.x);
    box[1] = std::max(box[1], p.x);
    box[2] = std::min(box[2], p.y);
    box[3] = std::max(box[3], p.y);
  }
  return box;
}

std::array<int, 4> CodeAreaQuadRefiner::GetCornersBoundingBox(const std::array<QVPoint, 4>& corners) {
  return GetPointsBoundingBox({corners.begin(), corners.end()});
}

bool CodeAreaQuadRefiner::Run() {
  CodeAreaRefineInfo& record = Record();
  m_isMarkCode = !record.markPoints.empty();
  m_markSize = static_cast<float>(std::max(record.markWidth, record.markHeight));
  InitEdgeSteps();
  m_scale = 1;
  m_offsetX = 0;
  m_offsetY = 0;
  const int imageWidth = m_codeArea->imageWidth;
  const int imageHeight = m_codeArea->imageHeight;
  const bool found = SearchQuad();
  // A search on an up-scaled crop works on scaled copies of the record and of the image size; the caller's are kept,
  // found or not: the area's quadrilateral stays in the caller's image, and a crop's size or a doubled record beside
  // it would send what reads the area next to the wrong pixels.
  m_codeArea->imageWidth = imageWidth;
  m_codeArea->imageHeight = imageHeight;
  if (!found) return false;
  QuadPoints vertices = m_codeArea->GetVertices();
  for (QVPoint& vertex : vertices) vertex = {vertex.x / m_scale + m_offsetX, vertex.y / m_scale + m_offsetY};
  Record().vertices = vertices;
  m_codeArea->SetVertices(vertices);
  return true;
}

bool CodeAreaQuadRefiner::MeasureMarks() {
  CodeAreaRefineInfo& record = Record();
  std::vector<QVPoint>& marks = record.markPoints;
  const int n = static_cast<int>(marks.size());
  if (n == 0) return true;
  m_fillImage = m_profileImage.Clone();
  const int limit = kBlobSizeLimit * std::max(record.markWidth, record.markHeight);
  const int columns = m_profileImage.GetCols();
  const int rows = m_profileImage.GetRows();
  std::vector<Ranked> widths;
  std::vector<Ranked> heights;
  for (int i = 0; i < n; ++i) {
    // Time out: the marks and their sizes stay as they were. The search ends at once rather than after the loop; it
    // fails either way, so only the time spent differs.
    if (i % kMarksBetweenTimeChecks == 0 && Stopped()) return false;
    MarkSize size;
    // A point off the image reads as paper rather than past the pixels: it has no blob and stays unmeasured, as it
    // would have in any case.
    if (m_profileImage.GetPixelOr(marks[i], kPaper) == kInk) {
      const std::optional<QVRect> blob = FindAndGetOneContourRect(m_fillImage, marks[i], limit, kVisitedMark);
      if (blob && blob->x > 1 && blob->y > 1 && blob->Right() - 1 < columns - 2 && blob->Bottom() - 1 < rows - 2)
        size = {blob->width - 1, blob->height - 1};
    }
    widths.push_back({size.width, i});
    heights.push_back({size.height, i});
  }
  std::sort(widths.begin(), widths.end());
  std::sort(heights.begin(), heights.end());
  const int meanWidth = TrimmedMean(widths, heights, n);
  const int meanHeight = TrimmedMean(heights, widths, n);
  std::vector<bool> flagged(n, false);
  FlagOutliersFromEnd(widths, heights, meanWidth, meanHeight, false, flagged);
  FlagOutliersFromEnd(widths, heights, meanWidth, meanHeight, true, flagged);
  for (int i = 0; i < static_cast<int>(marks.size());) {
    if (!flagged[i]) {
      ++i;
      continue;
    }
    const int last = static_cast<int>(marks.size()) - 1;
    marks[i] = marks[last];
    flagged[i] = flagged[last];
    marks.pop_back();
  }
  record.markWidth = meanWidth;
  record.markHeight = meanHeight;
  m_markSize = static_cast<float>(std::max(meanWidth, meanHeight));
  return true;
}

namespace {
struct UpScaleCrop {
  QVPoint origin;
  int w = 0;
  int h = 0;
};
UpScaleCrop UpScaleCropOf(const std::array<QVPoint, 4>& vertices) {
  const std::array<int, 4> box = CodeAreaQuadRefiner::GetCornersBoundingBox(vertices);
  const int w = box[1] - box[0];
  const int h = box[3] - box[2];
  return {QVPoint(std::max(0, box[0] - w / 2), std::max(0, box[2] - h / 2)), w, h};
}
}  // namespace

bool CodeAreaQuadRefiner::CanUpScaleSmallCode() const {
  const UpScaleCrop c = UpScaleCropOf(Record().vertices);
  return c.origin.x <= m_binaryImage.GetCols() - 2 && c.origin.y <= m_binaryImage.GetRows() - 2 && c.w != 0 && c.h != 0;
}

void CodeAreaQuadRefiner::UpScaleSmallCode() {
  const auto [origin, w, h] = UpScaleCropOf(Record().vertices);
  // The crop reaches as far as the image does; an area past the image leaves empty images, on which every edge
  // search fails.
  const QVRect crop = QVRect{origin.x, origin.y, 2 * w, 2 * h}.Intersect(m_binaryImage.Bounds());
  m_offsetX += origin.x / m_scale;
  m_offsetY += origin.y / m_scale;
  // Each image gets a copy of its own, so that marks erased on the profile image from here on stay in the binary one.
  m_binaryImage = m_binaryImage.Crop(crop).Clone();
  m_profileImage = m_profileImage.Crop(crop).Clone();
  if (!m_greyImage.empty()) m_greyImage = m_greyImage.Crop(crop);
  ScaleQuad(origin, kUpScale);
  for (int& step : m_edgeSteps) step *= 2;
  m_markSize = static_cast<float>(std::max(Record().markWidth, Record().markHeight));
  m_scale *= 2;
  m_codeArea->imageWidth = m_profileImage.GetCols();
  m_codeArea->imageHeight = m_profileImage.GetRows();
  m_fillImage = m_binaryImage.Clone();
}

bool CodeAreaQuadRefiner::SearchQuad() {
  if (m_isMarkCode && !MeasureMarks()) return false;
  // Whether the rectangle found differs from the quadrilateral's box is not read here: the search goes on either way.
  const EdgeLineSearch lines = SearchEdgeLines();
  if (Stopped()) return false;
  const int least = static_cast<int>(m_markSize + 1.0f);
  for (int& step : m_edgeSteps) step = std::max(step, least);

  // After a search on the scaled crop the record gets its caller-scale values back on every way out, failures
  // included: a record left in crop coordinates would send what reads the area next to the wrong pixels.
  RefineRecordRestore restore(*this);
  if (std::min(m_edgeSteps[0], m_edgeSteps[2]) <= kSmallPitch) {
    CodeAreaRefineInfo before = Record();
    if (!CanUpScaleSmallCode()) return false;
    UpScaleSmallCode();
    restore.record = std::move(before);
  }

  auto [edges, centre] = SidesOfQuad(Record().vertices);
  const RefinerEdges located = edges;
  if (!SearchCandidateEdges(edges, centre, lines.contrast, lines.turningPoints, {true, true, true, true})) return false;
  for (int k = 0; k < 2; ++k)
    if (!SameOrientation(located, edges, k, k + 2)) return false;
  const QV_Quad quad(QuadEdges{edges[0], edges[1], edges[2], edges[3]});
  for (int k = 0; k < 4; ++k) {
    edges[k] = quad.GetEdge(k);
    if (edges[k].GetPixelLength() < kQuadRefinerMinEdgePixels) return false;
  }
  if (!FitEdges(edges, lines.contrast, {true, true, true, true})) return false;
  for (const DpmLineSegment& edge : edges)
    if (!m_profileImage.isValidPoint(edge.Start()) && !m_profileImage.isValidPoint(edge.End())) return false;
  EdgeFlags wrong{};
  FindWrongEdgesByMarks(edges, wrong);
  AdjustWrongEdgeByGrayProjection(edges, lines.turningPoints, wrong, lines.contrast);
  m_edges = edges;
  FinalizeQuad(lines.contrast);
  return true;
}

}  // namespace quorvex::qcr
