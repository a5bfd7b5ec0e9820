#include "decode/oned_side_edges.h"

#include <algorithm>
#include <cmath>

#include "platform/core/quad.h"
#include "platform/imaging/image_process.h"
#include "symbology/oned/deblur/profile_extrema.h"

namespace quorvex::qcr {
namespace {

constexpr double kDegreesToRadians = 3.141592653 / 180;
// The band beside a side edge is this share of the symbol's length wide.
constexpr double kBandShare = 0.2;
constexpr int kTries = 10;
constexpr double kLeastGain = 0.05;
// A rotation that leaves the edge's pixels where they were is replaced by a larger one, at most this often.
constexpr int kMostRotations = 3;
constexpr double kBandDepthShare = 0.9;
// Bars longer than this in the band add nothing to the projection but time.
constexpr float kLongestBand = 64.0f;
constexpr int kExtremumDistance = 2;

double SineOfAngle(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  return std::sin(a.CalcAngleBetweenLines(b, AngleDomain::Acute) * kDegreesToRadians);
}

bool LiesInside(const QuadPoints& points, int columns, int rows, bool borderIsInside) {
  return std::ranges::all_of(points, [&](QVPoint p) {
    if (borderIsInside) return p.x >= 0 && p.x <= columns && p.y >= 0 && p.y <= rows;
    return p.x >= 0 && p.x < columns && p.y >= 0 && p.y < rows;
  });
}

struct BandSize {
  double width = 0;
  double height = 0;
};

BandSize OnedSideEdgesSizeOf(const QuadPoints& v, float scale) {
  return {0.5 * (v[2].DistanceTo(v[3]) + v[0].DistanceTo(v[1])) * scale,
          0.5 * (v[1].DistanceTo(v[2]) + v[0].DistanceTo(v[3])) * scale};
}

}  // namespace

std::array<int, 3> SelectStrongestEdges(const std::vector<int>& edges, const std::vector<double>& profile) {
  std::vector<std::pair<double, int>> ranked;
  for (int position : edges) {
    // A position outside the profile has no value to rank by; such a list would not come from this profile.
    if (position >= 0 && position < static_cast<int>(profile.size())) ranked.emplace_back(profile[position], position);
  }
  std::ranges::stable_sort(ranked, std::greater{}, &std::pair<double, int>::first);
  std::array<int, 3> strongest{};
  for (size_t i = 0; i < strongest.size() && i < ranked.size(); ++i) strongest[i] = ranked[i].second;
  return strongest;
}

double MeanEdgeSlope(const std::array<int, 3>& strongest, const std::vector<int>& rising,
                     const std::vector<int>& falling, const std::vector<double>& profile) {
  constexpr int kFar = 9999;
  const int size = static_cast<int>(profile.size());
  double sum = 0;
  int count = 0;
  for (int t : strongest) {
    if (t < 1) continue;
    int p = -1;
    int nearest = kFar;
    for (int r : rising) {
      if (std::abs(r - t) < nearest) {
        nearest = std::abs(r - t);
        p = r;
      }
    }
    // Positions outside the profile, the nearest rising one or a falling neighbour, are skipped for the same reason as
    // in the ranking.
    if (p < 0 || p >= size) continue;
    int before = -1;
    int after = -1;
    for (int f : falling) {
      if (f < p) before = f;
      if (f > p) {
        after = f;
        break;
      }
    }
    for (int q : {before, after}) {
      if (q < 0 || q >= size) continue;
      sum += std::abs(profile[p] - profile[q]) / std::abs(p - q);
      ++count;
    }
  }
  return count ? sum / count : 0.0;
}

int FindSideEdgeRotation(const QVMatrix& image, int e, const QuadPoints& band, float moduleSize, float scale) {
  const int columns = image.GetCols();
  const int rows = image.GetRows();
  double best = 0;
  int bestAngle = 0;
  for (const int sign : {1, -1}) {
    // Each try's measure is kept in single precision; the stop rule compares these stored values.
    std::array<float, kTries + 1> measures{};
    std::array<int, 3> strongest{};
    std::array<QVPoint, 2> reference{};
    int k = 0;
    for (int i = 1; i <= kTries; ++i) {
      // Go on only while the measure keeps rising.
      if (i >= 4 && !(measures[i - 2] - measures[i - 3] > kLeastGain && measures[i - 1] - measures[i - 2] > kLeastGain))
        break;
      QV_Quad quad(band);
      QV_LineSegmentEnhanced turned = quad.GetEdge(e);
      if (i == 1) reference = turned.GetVertices();
      int angle = 0;
      if (k != 0) {
        for (int rotation = 1; rotation <= kMostRotations; ++rotation) {
          turned.SetVertices(band[e], band[(e + 1) % 4]);
          turned.Rotate(Alignment::Middle, sign * k);
          if (rotation == kMostRotations || turned.GetVertices() != reference) break;
          ++k;
        }
        angle = sign * k;
      }
      reference = turned.GetVertices();

      const int depth = static_cast<int>(kBandDepthShare * band[0].DistanceTo(band[1]));
      const auto shift = static_cast<int>(SineOfAngle(quad.GetEdge(0), turned) * depth);
      quad.TranslateEdge(e, EdgeMove::Inward, shift);
      quad.SetEdge((e + 2) % 4, quad.GetEdge(e));
      quad.SetEdge(e, turned);
      if (moduleSize > 0) quad.TranslateEdge(e, EdgeMove::Inward, static_cast<int>(2 * moduleSize));
      quad.InitQuad();
      QuadPoints v = quad.GetVertices();
      BandSize size = OnedSideEdgesSizeOf(v, scale);
      if (size.height > kLongestBand) {
        const auto g = static_cast<int>((size.height - kLongestBand) * 0.5 / scale);
        quad.TranslateEdge(0, EdgeMove::Inward, static_cast<int>(SineOfAngle(quad.GetEdge(3), quad.GetEdge(0)) * g));
        quad.TranslateEdge(2, EdgeMove::Inward, static_cast<int>(SineOfAngle(quad.GetEdge(3), quad.GetEdge(2)) * g));
        quad.InitQuad();
        v = quad.GetVertices();
        size = OnedSideEdgesSizeOf(v, scale);
      }
      if (!LiesInside(v, columns, rows, false)) break;

      const auto normalized = QV_ImageProcess::BarcodeImgNormalized(image, v, static_cast<int>(size.width),
                                                                    static_cast<int>(size.height), 0, 0);
      // A band that cannot be cut out has no profile to measure, so this direction ends as at the image border.
      if (!normalized || normalized->image.empty()) break;
      const QVMatrix& bandImage = normalized->image;
      const std::vector<double> profile =
          QV_ImageProcess::GetImgGrayProjection(bandImage, {0, 0, bandImage.GetCols(), bandImage.GetRows()}, false);
      std::vector<int> rising;
      std::vector<int> falling;
      std::vector<int> scratchA;
      std::vector<int> scratchB;
      ExtractProjectionExtrema(profile, rising, falling, scratchA, scratchB, false, kExtremumDistance);
      if (i == 1) strongest = SelectStrongestEdges(rising, profile);
      const double m = MeanEdgeSlope(strongest, rising, falling, profile);
      measures[i] = static_cast<float>(m);
      if (m - best > kLeastGain) {
        best = m;
        bestAngle = angle;
      }
      ++k;
    }
  }
  return bestAngle;
}

bool RefineOnedSideEdges(const QVMatrix& image, QCR_CodeArea& area, float scale) {
  const int columns = image.GetCols();
  const int rows = image.GetRows();
  area.imageWidth = columns;
  area.imageHeight = rows;
  const QuadPoints vertices = area.GetVertices();
  const auto d = static_cast<int>(kBandShare * vertices[0].DistanceTo(vertices[1]));
  // Both bands are cut from the quadrilateral as it was located.
  std::array<QuadPoints, 2> bands;
  for (int side = 0; side < 2; ++side) {
    const int e = 2 * side + 1;
    QV_Quad quad(vertices);
    QuadEdges edges = quad.GetEdges();
    const auto shift = static_cast<int>(SineOfAngle(edges[0], edges[e]) * d);
    quad.TranslateEdge(e, EdgeMove::Inward, shift);
    quad.InitQuad();
    edges[(e + 2) % 4] = quad.GetEdge(e);
    bands[side] = QV_Quad(edges).GetVertices();
  }
  bool changed = false;
  for (int side = 0; side < 2; ++side) {
    const int e = 2 * side + 1;
    if (!LiesInside(bands[side], columns, rows, true)) continue;
    const int angle = FindSideEdgeRotation(image, e, bands[side], area.moduleSize, scale);
    if (angle == 0) continue;
    area.MutableEdge(e).Rotate(Alignment::Middle, angle);
    area.InitQuad();
    changed = true;
  }
  return changed;
}

}  // namespace quorvex::qcr
