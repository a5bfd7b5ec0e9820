// Trimming the zones found: the good ones (or the best one alone), zone groups split where their members do not share
// a centre, sparse oversized DotCode zones dropped, and overlapping zones of one grid reduced to the better one.
#include <algorithm>
#include <cmath>

#include "locators/marks/marks_locator.h"

namespace quorvex::qcr {
namespace {

constexpr int kParallelDegrees = 3;
constexpr float kOversizedArea = 1.3f;
constexpr float kSparseDensity = 0.6f;

// A quadrilateral of no area has density 0, rather than a division by zero.
float Density(const QCR_CodeArea& area) {
  const int size = area.GetArea();
  return size > 0 ? static_cast<float>(area.refine.markPoints.size()) / static_cast<float>(size) : 0.0f;
}

bool AlmostEqualAngles(int a, int b) {
  const int difference = std::abs(a - b);
  return difference <= kParallelDegrees || difference >= 180 - kParallelDegrees;
}

bool AreParallel(const CodeAreaRefineInfo& i, const CodeAreaRefineInfo& j) {
  return (std::abs(i.pitchAngle - j.pitchAngle) <= kParallelDegrees &&
          std::abs(i.directionB - j.directionB) <= kParallelDegrees) ||
         (AlmostEqualAngles(i.pitchAngle, j.directionB) && AlmostEqualAngles(i.directionB, j.pitchAngle));
}

std::pair<int, int> Projected(const std::array<QVPoint, 4>& corners, int angle) {
  int low = INT32_MAX;
  int high = INT32_MIN;
  const float tangent = std::tan(static_cast<float>(angle) * 3.141592653f / 180);
  for (const QVPoint p : corners) {
    const int value = angle == 90 ? p.x : static_cast<int>(static_cast<float>(p.y) - static_cast<float>(p.x) * tangent);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  return {low, high};
}

bool Overlap(const CodeAreaRefineInfo& i, const CodeAreaRefineInfo& j) {
  for (const int angle : {i.pitchAngle, i.directionB}) {
    const auto [lowI, highI] = Projected(i.vertices, angle);
    const auto [lowJ, highJ] = Projected(j.vertices, angle);
    if (!(lowI <= highJ && highI >= lowJ)) return false;
  }
  return true;
}

// Whether j is to stay and i to go.
bool Outranks(const CodeAreaRefineInfo& j, const CodeAreaRefineInfo& i) {
  if (j.markConfidence != i.markConfidence) return j.markConfidence > i.markConfidence;
  return j.markPoints.size() > i.markPoints.size();
}

void DropSparseOversized(CodeAreaList& results) {
  for (std::size_t first = 0; first < results.size();) {
    std::size_t last = first;
    while (last + 1 < results.size() && results[last + 1]->refine.zoneId == results[first]->refine.zoneId) ++last;
    if (last > first) {
      std::size_t smallest = first;
      for (std::size_t i = first; i <= last; ++i)
        if (results[i]->GetArea() < results[smallest]->GetArea()) smallest = i;
      const int limit = static_cast<int>(static_cast<float>(results[smallest]->GetArea()) * kOversizedArea);
      const float density = Density(*results[smallest]);
      for (std::size_t i = last + 1; i-- > first;) {
        if (results[i]->GetArea() > limit && Density(*results[i]) < kSparseDensity * density) {
          results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
          --last;
        }
      }
    }
    first = last + 1;
  }
}

}  // namespace

void MarksStatisticsLocator::SelectZones(CodeAreaList& results) {
  if (results.size() < 2) return;
  if (std::any_of(results.begin(), results.end(), [](const auto& area) { return IsGoodZone(area->refine); })) {
    std::erase_if(results, [](const auto& area) { return !IsGoodZone(area->refine); });
  } else {
    std::size_t best = 0;
    for (std::size_t i = 1; i < results.size(); ++i)
      if (results[i]->refine.markConfidence > results[best]->refine.markConfidence) best = i;
    results = {results[best]};
    return;
  }
  if (results.size() < 2) return;
  for (std::size_t i = 0; i + 1 < results.size(); ++i) {
    const int fresh = ++m_zoneCounter;
    const CodeAreaRefineInfo& zone = results[i]->refine;
    const QVPoint centre((zone.vertices[0].x + zone.vertices[2].x) >> 1,
                         (zone.vertices[0].y + zone.vertices[2].y) >> 1);
    const int id = zone.zoneId;
    for (std::size_t j = i + 1; j < results.size(); ++j) {
      CodeAreaRefineInfo& other = results[j]->refine;
      if (other.zoneId == id) {
        if (!PointInZoneQuad(centre.x, centre.y, other.vertices)) other.zoneId = fresh;
      } else if (id < other.zoneId) {
        break;
      }
    }
  }
  if (IsDotCode()) DropSparseOversized(results);
  for (std::size_t i = 0; i < results.size(); ++i) {
    for (std::size_t j = i + 1; j < results.size();) {
      const CodeAreaRefineInfo& a = results[i]->refine;
      const CodeAreaRefineInfo& b = results[j]->refine;
      if (!AreParallel(a, b) || !Overlap(a, b)) {
        ++j;
        continue;
      }
      if (Outranks(b, a)) {
        results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
        j = i + 1;
      } else {
        results.erase(results.begin() + static_cast<std::ptrdiff_t>(j));
      }
    }
  }
}

}  // namespace quorvex::qcr
