#pragma once

// Bands of the grey image between two boundary lines. Across the band each keeps a profile (summed along the band),
// its transitions, their support by neighbouring bands, and its own module size. A two-dimensional region covers a
// code rectangle with a tree of such bands for each axis, the halves of each band one level below it.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/line_segment.h"
#include "platform/core/ref.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "symbology/twod/deblur/deblur_geometry.h"
#include "symbology/twod/deblur/profile_statistics.h"

namespace quorvex::qcr {

using BandProfile = std::vector<int>;
// Shared between a band and its copies, so that support added through a copy reaches the band.
using SupportArray = std::shared_ptr<std::vector<int>>;

class RegionOfInterest1D : public QVObjectBase {
 public:
  // A band whose lines run along x is horizontal: it measures rows. A given profile is used by the gradient search
  // instead of reading the image; the grey-level search always reads it. Finds the transitions at once.
  RegionOfInterest1D(const QVMatrix& image, const std::array<QV_LineSegmentEnhanced, 2>& lines, int level,
                     bool useGradient, std::shared_ptr<const BandProfile> profile, float moduleSizeHint);
  RegionOfInterest1D(const RegionOfInterest1D&) = default;

  // Fresh zeroed support for the present transitions.
  void ResetSupportArrays();
  // The two halves along the band, one level deeper. The second's gradient profile is the parent's less the first's.
  std::array<QVRef<RegionOfInterest1D>, 2> SplitInHalf(float moduleSizeHint) const;

  // Both expect empty transition lists.
  void FindTransitionsByGradient(float moduleSizeHint);
  void FindTransitionsByGreyLevel(float moduleSizeHint);
  // By the band's own choice of profile.
  void FindTransitions(float moduleSizeHint);

  int TransitionCount() const { return static_cast<int>(peaks.size() + valleys.size()); }
  // Image coordinate across the band of a profile position.
  int ToImage(int position) const { return position + acrossStart; }

  const QVMatrix* image;
  std::array<QV_LineSegmentEnhanced, 2> lines;
  bool useGradient;
  bool horizontal;
  int alongStart = 0;
  int alongEnd = 0;
  int acrossStart = 0;
  int acrossEnd = 0;
  int level;
  std::shared_ptr<const BandProfile> profile;
  TransitionList peaks;
  TransitionList valleys;
  SupportArray peakSupport;
  SupportArray valleySupport;
  float valleyWidth = 0.0f;  // mean width of the valleys; from the gradient profile only
  float moduleSize = 0.0f;   // 0 when too few transitions were found
};

using BandRef = QVRef<RegionOfInterest1D>;

// The root bands of a rectangle: the horizontal one measures the rows, the vertical one the columns.
struct BandPair {
  BandRef horizontal;
  BandRef vertical;
  const BandRef& operator[](GridAxis axis) const { return axis == GridAxis::Rows ? horizontal : vertical; }
};

class RegionOfInterest2D : public QVObjectBase {
 public:
  // Each root band is widened across by its axis's margin, within the image.
  RegionOfInterest2D(const QVMatrix& image, const DeblurRect& rect, AxisPair<int> margins);

  // Splits every band of the deepest level of both trees.
  void Subdivide();
  // Subdivides once, and once more when the two root bands together hold many transitions.
  void SubdivideForRootTransitions();
  // Lets the bands of each tree support the transitions that they share.
  void AccumulateTransitionSupport();

  const QVMatrix* image;
  int imageWidth;
  int imageHeight;
  DeblurRect rect;
  int level = 0;
  // In heap order: the halves of band i are 2i + 1 and 2i + 2.
  AxisPair<std::vector<BandRef>> trees;
  AxisSizes moduleSizes{{-1.0f, -1.0f}};
};

// The two root bands of a rectangle, widened across by the module sizes, with the gaps in their transitions filled.
BandPair CreateRegionsOfInterestForRect(const QVMatrix& image, const DeblurRect& rect, const AxisSizes& moduleSizes);

enum class RoiEdgeMode {
  ClampOnly = 4,            // the rectangle is only clamped to the image
  MoveToCandidates = 4095,  // edges move to the dark lines found near them
};

struct RoiEstimate {
  AxisSizes moduleSizes{{-1.0f, -1.0f}};
  AxisSizes valleyRatios{};  // valley width of each root band over its module size
};

// The module size of each axis from the supported transitions of band trees over the rectangle, which may be
// updated. `corners` keep the search for the bottom and left edges inside the code. False on time-out, with too
// few transitions, or when the rectangle is or becomes empty; `estimate` may be written all the same.
bool EstimateModuleSizeByRegionsOfInterest(const QVMatrix& image, DeblurRect& rect, const AxisSizes& moduleSizesIn,
                                           RoiEstimate& estimate, const QVTimeoutChecker* timeout,
                                           const std::optional<CodeCornersI>& corners, RoiEdgeMode mode);

// Whether the line at `position` (a row when horizontal, else a column) is light against the strip of two module
// widths around it.
bool IsLightLine(const QVMatrix& image, int position, bool horizontal, int alongStart, int alongEnd, int width);
// Whether it is darker than the middle of its strip's grey range; the strip's width follows from its length.
bool IsDarkLine(const QVMatrix& image, int position, bool horizontal, int alongStart, int alongEnd);

// ---- Support between bands ----

// Transitions of the two bands at matching positions add to each other's support.
void AccumulateMutualSupport(const RegionOfInterest1D& first, const RegionOfInterest1D& second, float moduleSize);
// The module size of one axis from the spacing of well supported peaks of the first `count` bands; -1 when no band
// has support.
float CalcModuleSizeFromSupportedGaps(std::span<const BandRef> tree, int count);
// The module size of one axis from the supported gaps of the first `count` bands of its tree, halved when it comes out
// well above the bands' own small module size `bandMean`.
float SupportedAxisModuleSize(std::span<const BandRef> tree, int count, float bandMean);
// True when the band's slopes between peaks and valleys are wide, or when it has too few to tell.
bool IsBandBlurred(const RegionOfInterest1D& band, float moduleSize);

}  // namespace quorvex::qcr
