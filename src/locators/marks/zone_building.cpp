// Turning the marks of one index block into zones: per pair of grid directions, the pitch along each, a quadrilateral
// grown over the marks, and again over the marks it left outside.
#include <algorithm>
#include <cmath>

#include "locators/marks/marks_locator.h"
#include "settings/format_specification.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinZoneMarks = 20;
constexpr int kMinZoneMembers = 10;
constexpr int kZoneBuildingMinDotCodeArea = 25;
constexpr int kZoneBuildingMaxDotCodeMembers = 3000;
constexpr int kAlongA = 16;  // degrees within which a link runs along the first direction
constexpr int kAlongB = 15;
// Below this grid score a DataMatrix block may hold marks merged into bars.
constexpr int kSolidLinesBelowScore = 80;

}  // namespace

bool PointInZoneQuad(int x, int y, const std::array<QVPoint, 4>& p) {
  bool anyNegative = false;
  bool anyPositive = false;
  for (int i = 0; i < 4; ++i) {
    const QVPoint a = p[i];
    const QVPoint b = p[(i + 1) % 4];
    // In 64 bits: for points of an image the products are those of 32-bit ints, and points far off cannot overflow.
    const long long c = static_cast<long long>(b.x - a.x) * (y - a.y) - static_cast<long long>(b.y - a.y) * (x - a.x);
    anyNegative = anyNegative || c < 0;
    anyPositive = anyPositive || c > 0;
  }
  return !anyNegative || !anyPositive;
}

bool KeepsBuiltZone(MarksFamily family, int quadArea, std::size_t members) {
  if (family != MarksFamily::DotCode) return true;
  return quadArea > kZoneBuildingMinDotCodeArea && members < static_cast<std::size_t>(kZoneBuildingMaxDotCodeMembers);
}

bool IsGoodZone(const CodeAreaRefineInfo& zone, int leftoverLimit) {
  constexpr int kGoodScore = 80;
  constexpr int kMaxModules = 100;
  return zone.markConfidence >= kGoodScore && zone.moduleCount <= kMaxModules && zone.leftoverPercent < leftoverLimit;
}

void MarksStatisticsLocator::MeasureAxisPitches(int sizeClass, const std::vector<int>& marks,
                                                CodeAreaRefineInfo& record, bool fromMembers) const {
  const std::vector<QVPoint>& members = m_classMembers[sizeClass];
  if (members.empty()) return;
  std::vector<QVPoint> points;
  if (fromMembers) {
    points = record.markPoints;
  } else {
    for (const int member : marks) points.push_back(members[member]);
  }
  const int reach = 2 * record.pitchA;
  std::vector<int> alongA;
  std::vector<int> alongB;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const QVPoint p = points[i];
    double shortestA = -1.0;
    double shortestB = -1.0;
    VisitLaterNeighbours(sizeClass, p, reach, [&](QVPoint o) {
      if (std::abs(p.x - o.x) > reach || std::abs(p.y - o.y) > reach) return;
      const QV_LineSegmentEnhanced link(p, o);
      const double length = link.GetRealLength();
      if (length <= 0) return;
      const int angle = link.GetAngle(AngleDomain::Undirected);
      const int toA = std::abs(angle - record.pitchAngle);
      const int toB = std::abs(angle - record.directionB);
      if (toA < kAlongA || toA > 180 - kAlongA) {
        if (shortestA < 0 || length < shortestA) shortestA = length;
      } else if (toB <= kAlongB || toB >= 180 - kAlongB) {
        if (shortestB < 0 || length < shortestB) shortestB = length;
      }
    });
    if (shortestA >= 0) alongA.push_back(static_cast<int>(shortestA + 0.5));
    if (shortestB >= 0) alongB.push_back(static_cast<int>(shortestB + 0.5));
  }
  const auto quartile = [](std::vector<int>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 4];
  };
  if (!alongA.empty()) record.pitchA = quartile(alongA);
  if (!alongB.empty()) record.pitchB = quartile(alongB);
}

void MarksStatisticsLocator::BuildZonesOfBlock(CodeAreaList& found, const std::vector<int>& marks,
                                               const MarkIndexBlock& block, int sizeClass, int pitch) {
  const std::vector<DirectionPair> pairs = EstimateGridDirections(marks, sizeClass, pitch);
  if (pairs.empty()) {
    ClearBlock(block);
    return;
  }
  const MarkSizeClass& size = m_classes[sizeClass];
  const int largerPeak = std::max(size.peakWidth, size.peakHeight);
  QCR_CodeArea work(m_binary.GetCols(), m_binary.GetRows());
  CodeAreaRefineInfo& record = work.refine;
  record.zoneId = m_zoneCounter;
  record.markWidth = size.peakWidth;
  record.markHeight = size.peakHeight;
  record.minWidth = size.minWidth;
  record.maxWidth = size.maxWidth;
  record.minHeight = size.minHeight;
  record.maxHeight = size.maxHeight;
  record.pitchA = record.pitchB = pitch;
  const std::vector<QVPoint>& members = m_classMembers[sizeClass];
  for (const DirectionPair& pair : pairs) {
    std::vector<int> list = marks;
    record.pitchAngle = pair.a;
    record.directionB = pair.b;
    record.markConfidence = pair.score;
    MeasureAxisPitches(sizeClass, list, record, false);
    // The family is DataMatrix or DotCode, so "not DotCode" is DataMatrix.
    if (!IsDotCode() && pair.score < kSolidLinesBelowScore) CompleteSolidLines(block, list, record, sizeClass);
    if (list.size() < static_cast<std::size_t>(kMinZoneMarks)) continue;
    CodeAreaList kept;
    int leftover = 0;
    do {
      GrowZoneQuad(list, block, record, sizeClass);
      const QV_Quad quad(record.vertices);
      if (quad.GetArea() == 0) break;
      std::vector<int> outside;
      record.markPoints.clear();
      for (const int member : list) {
        const QVPoint centre = members[member];
        if (PointInZoneQuad(centre.x, centre.y, record.vertices))
          record.markPoints.push_back(centre);
        else
          outside.push_back(member);
      }
      if (!outside.empty()) record.needsRefine = true;  // `boundaryUncertain`: marks of the class lie outside
      if (record.markPoints.size() < static_cast<std::size_t>(kMinZoneMembers)) break;
      const QV_LineSegmentEnhanced across(record.vertices[0], record.vertices[1]);
      const QV_LineSegmentEnhanced down(record.vertices[0], record.vertices[3]);
      // The two side lengths are added in double, as the rest of the count is worked out.
      record.moduleCount =
          static_cast<int>((static_cast<double>(across.GetRealLength()) + static_cast<double>(down.GetRealLength())) *
                           0.5 / static_cast<double>(largerPeak));
      leftover = static_cast<int>(outside.size());
      MeasureAxisPitches(sizeClass, list, record, true);
      work.SetVertices(record.vertices);
      if (KeepsBuiltZone(m_family, quad.GetArea(), record.markPoints.size())) kept.push_back(work.Clone());
      list = std::move(outside);
    } while (list.size() >= static_cast<std::size_t>(kMinZoneMarks));
    // A kept zone has at least ten members; the floor of one only keeps the division safe.
    for (const QVRef<QCR_CodeArea>& area : kept) {
      const unsigned count = static_cast<unsigned>(std::max<std::size_t>(1, area->refine.markPoints.size()));
      area->refine.leftoverPercent = static_cast<int>(static_cast<unsigned>(leftover) * 100u / count);
      found.push_back(area);
    }
  }
  ClearBlock(block);
}

int MarksStatisticsLocator::QuietZoneModules() const {
  // Kept: a search without a task (a direct call, as the tests make) takes the quiet zone that a default
  // specification holds, so it reads the same as a task that names no specification.
  constexpr int kDefaultQuietZone = QCR_BarcodeFormatSpecification::kDefaultMinQuietZoneWidth;
  if (!m_taskSetting) return kDefaultQuietZone;
  // The specification that governs the family's format: the first that names it, else the last of the task's list.
  // A task always holds one (the defaults when its template names none); the default quiet zone only keeps a task
  // built by hand without any from reading through nothing.
  const QCR_BarcodeFormatSpecification* specification =
      m_taskSetting->FindFormatSpecification(IsDotCode() ? BF_DOTCODE : BF_DATAMATRIX);
  return specification ? specification->minQuietZoneWidth : kDefaultQuietZone;
}

}  // namespace quorvex::qcr
