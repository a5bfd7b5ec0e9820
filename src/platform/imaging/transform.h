#pragma once

#include <array>
#include <optional>
#include <span>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

// A projective map from a source image to an output image; by default the identity. An affine map or a rotation is
// one whose last row is 0 0 1. A value of its own rather than a 3 x 3 matrix of doubles: transforms are only composed,
// inverted and applied to points.
struct Matrix3 {
  std::array<double, 9> values{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row

  static Matrix3 Translation(double dx, double dy) { return {{1, 0, dx, 0, 1, dy, 0, 0, 1}}; }
  static Matrix3 Scaling(double fx, double fy) { return {{fx, 0, 0, 0, fy, 0, 0, 0, 1}}; }
  static Matrix3 FromValues(const double* nineValues);
  void CopyValuesTo(double* nineValues) const;

  double& operator()(int row, int column) { return values[row * 3 + column]; }
  double operator()(int row, int column) const { return values[row * 3 + column]; }
  // a * b applies b first.
  Matrix3 operator*(const Matrix3& other) const;
  bool operator==(const Matrix3&) const = default;

  // The identity for a singular matrix. A new value, so it stands for copying a matrix and inverting the copy
  // (`QVMatrix::CopyTo`, `QVMatrix::Invert`).
  [[nodiscard]] Matrix3 Inverted() const;
  bool IsIdentity() const { return *this == Matrix3(); }
  bool IsAffine() const { return values[6] == 0 && values[7] == 0 && values[8] == 1; }

  // A float point through the transform, affine or perspective alike, in double and stored as float; there is no
  // separate form for each kind of matrix, so `TransformPointF` and `AffineTransformPoint` are both `Map`, and a
  // missing transform is the identity. The results are finite: a point on the horizon, which has no image, lands
  // far outside every image rather than leaving the point as it was, so that a caller who tests the result against the
  // image drops it.
  QVPointF Map(QVPointF point) const;
  QVPoint Map(QVPoint point) const { return RoundPoint(Map(ToFloat(point))); }
  template <class T>
  std::array<QVPoint_<T>, 4> Map(const std::array<QVPoint_<T>, 4>& p) const {
    return {Map(p[0]), Map(p[1]), Map(p[2]), Map(p[3])};
  }
};

enum class Interpolation { Nearest = 0, Linear = 1, Cubic = 2, Area = 3 };

// What a warp puts where the source has no pixel: a constant, or with no value the nearest source pixel.
using Border = std::optional<std::uint8_t>;
inline constexpr Border kReplicateBorder = std::nullopt;

// Images that come from here are new ones, and empty when the source is empty or the result would be too large.
// A binary image stays binary: an interpolated result is thresholded again.
namespace QVTransform {

// Each of these appends a step to an operate matrix, the map from an original image to the one at hand.
void AddShiftToOperateMat(Matrix3& operate, double cropX, double cropY);  // subtracts (cropX, cropY)
void AddScaleTimeToOperateMat(Matrix3& operate, double fx, double fy);
inline void AddRotateMatToOperateMat(Matrix3& operate, const Matrix3& rotation) { operate = rotation * operate; }
inline void AddPrespectiveMatToOperateMat(Matrix3& operate, const Matrix3& warp) { operate = warp * operate; }

// Maps the points in place, rounding to the nearest pixel.
void CalOperatePts(const Matrix3& operate, std::span<QVPoint> points);
// Maps a whole list of points in place, in one pass. `TransformPoints`, which appended the mapped points to a second
// list, is this call: the callers map their own list and keep no unmapped copy.
void QVPerspectiveTransform(const Matrix3& transform, std::span<QVPointF> points);

// The map of source[i] onto target[i]; nothing when three points of either quadrilateral lie on a line.
std::optional<Matrix3> GetPerspectiveTransform(const QuadPointsF& source, const QuadPointsF& target);

// A positive angle turns counter-clockwise on screen, so a direction of that angle becomes horizontal.
Matrix3 GetRotationMatrix(QVPointF centre, double degrees, double scale = 1.0);

struct Rotation {
  Matrix3 matrix;  // from the image to the turned image
  int width = 0;   // of the canvas that holds the whole turned image
  int height = 0;
};
// What Rotate does to an image of this size.
Rotation CalRotateTransformMat(int width, int height, double degrees);

// Turns the image counter-clockwise on a grown canvas; quarter turns are exact. `matrix` receives the map.
QVMatrix Rotate(const QVMatrix& source, double degrees, Interpolation interpolation = Interpolation::Linear,
                Matrix3* matrix = nullptr, Border border = 0);

// The result has round(size x factor) pixels each way.
QVMatrix Scale(const QVMatrix& source, double fx, double fy, Interpolation interpolation = Interpolation::Linear);

// target(map(p)) = source(p).
QVMatrix QVWarpPerspective(const QVMatrix& source, const Matrix3& map, int width, int height,
                           Interpolation interpolation = Interpolation::Linear, Border border = 0);

// The pixels of `part` of the width x height image that QVWarpPerspective gives, the same values without the rest;
// empty unless the part lies within that image or when that image would be empty.
QVMatrix QVWarpPerspectivePart(const QVMatrix& source, const Matrix3& map, int width, int height, const QVRect& part,
                               Interpolation interpolation = Interpolation::Linear, Border border = 0);

}  // namespace QVTransform
}  // namespace quorvex
