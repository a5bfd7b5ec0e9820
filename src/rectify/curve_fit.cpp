/*
 * Fits curves v(u) to integer points by least squares and evaluates the fitted coefficients.
 * FitCurveToPoints picks the fit for the model; the quadratic builds normal equations and hands
 * them to SolveLinearSystemByElimination, while the line and the circle are solved in closed form.
 * Coefficients are written only once a fit has succeeded, and they must be evaluated with the
 * model that produced them.
 */
#include "rectify/curve_fit.h"

#include <cmath>

namespace quorvex::qcr {
namespace {

// Below this a determinant counts as zero.
constexpr double kSingularLimit = 1e-5;

double CurveFitSquare(double x) { return x * x; }

bool CurveFitLine(std::span<const QVPoint> points, CurveCoefficients& c) {
  if (points.size() < 2) return false;
  double su = 0, sv = 0, suu = 0, suv = 0;
  for (const QVPoint& p : points) {
    su += p.x, sv += p.y, suu += CurveFitSquare(p.x), suv += static_cast<double>(p.x) * p.y;
  }
  const double n = static_cast<double>(points.size());
  // Zero when the points share one u, where no v(u) exists. Points (0, 1) and (2, 5) give det = 4
  // - 8 = -4, so c0 = (20 - 24) / -4 = 1 and c1 = (12 - 20) / -4 = 2.
  const double det = CurveFitSquare(su) - n * suu;
  if (std::abs(det) < kSingularLimit) return false;
  c = {(suv * su - suu * sv) / det, (su * sv - n * suv) / det, 0.0, 0.0};
  return true;
}

bool FitQuadratic(std::span<const QVPoint> points, CurveCoefficients& c) {
  std::array<double, 5> powers{};  // sums of u^k
  std::array<double, 3> right{};   // sums of v u^k
  for (const QVPoint& p : points) {
    double term = 1.0;
    for (int k = 0; k < 5; ++k) {
      powers[k] += term;
      if (k < 3) right[k] += p.y * term;
      term *= p.x;
    }
  }
  std::array<double, 12> augmented{};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) augmented[r * 4 + k] = powers[r + k];
    augmented[r * 4 + 3] = right[r];
  }
  std::array<double, 3> solution{};
  SolveLinearSystemByElimination(3, augmented, solution);
  // A singular system would pass non-finite coefficients on as pixel positions.
  for (double value : solution) {
    if (!std::isfinite(value)) return false;
  }
  // c[3] keeps its old value, which EvaluateCurve reads only for a circle.
  c[0] = solution[0], c[1] = solution[1], c[2] = solution[2];
  return true;
}

}  // namespace

double EvaluateCurve(const CurveCoefficients& c, CurveModel model, double u, bool* reached) {
  if (model != CurveModel::Circle) return c[0] + c[1] * u + c[2] * u * u;
  const double radicand = c[2] - CurveFitSquare(u - c[0]);
  if (radicand < 0) {
    // The flag is never set to true here, so the caller must start it as true.
    if (reached) *reached = false;
    return c[1];
  }
  // The root is taken in single precision, as every value of a curve is used.
  return c[1] + c[3] * static_cast<double>(std::sqrt(static_cast<float>(radicand)));
}

// Works in place, so `augmented` no longer holds the equations afterwards.
void SolveLinearSystemByElimination(int n, std::span<double> augmented, std::span<double> solution) {
  const int width = n + 1;
  const auto at = [&](int row, int column) -> double& { return augmented[row * width + column]; };
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const double factor = at(i, i) == 0.0 ? 0.0 : at(j, i) / at(i, i);
      for (int k = i; k < width; ++k) at(j, k) -= factor * at(i, k);
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = at(i, n);
    for (int k = i + 1; k < n; ++k) sum -= at(i, k) * solution[k];
    solution[i] = sum / at(i, i);
  }
}

bool FitCircleToPoints(std::span<const QVPoint> points, CurveCoefficients& c) {
  if (points.size() < 3) return false;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxxx = 0, syyy = 0, sxxy = 0, sxyy = 0;
  for (const QVPoint& p : points) {
    const double x = p.x, y = p.y;
    sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    sxxx += x * x * x, syyy += y * y * y, sxxy += x * x * y, sxyy += x * y * y;
  }
  const double n = static_cast<double>(points.size());
  const double d = n * sxy - sx * sy;
  if (std::abs(d) < kSingularLimit) return false;
  // Divided by d, the normal equations of x^2 + y^2 + ka x + kb y + const = 0 become a ka + kb +
  // cc = 0 and ka + b kb + e = 0.
  const double a = (n * sxx - sx * sx) / d;
  const double b = (n * syy - sy * sy) / d;
  const double cc = (n * (sxxx + sxyy) - (sxx + syy) * sx) / d;
  const double e = (n * (syyy + sxxy) - (sxx + syy) * sy) / d;
  // The product a * b is 1 when the points lie on one sloping line, which fixes no circle.
  if (std::abs(a * b - 1) < kSingularLimit) return false;
  const double ka = (e - b * cc) / (a * b - 1);
  const double kb = (e * a - cc) / (1 - a * b);
  const double centreY = -kb / 2;
  // The sign picks the half of the circle on the points' side: a centre at v = 50 with points
  // around v = 10 gives -1.
  c = {-ka / 2, centreY, (ka * ka + kb * kb + 4 * (ka * sx + kb * sy + sxx + syy) / n) / 4,
       centreY <= sy / n ? 1.0 : -1.0};
  return true;
}

bool FitCurveToPoints(std::span<const QVPoint> points, CurveCoefficients& c, CurveModel model) {
  switch (model) {
    case CurveModel::Line:
      return CurveFitLine(points, c);
    case CurveModel::Quadratic:
      return FitQuadratic(points, c);
    case CurveModel::Circle:
      return FitCircleToPoints(points, c);
  }
  return true;
}

}  // namespace quorvex::qcr
