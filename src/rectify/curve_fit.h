#pragma once

// The curves that follow the borders of a bent symbol: v as a function of u, where u runs along a border and v
// across it.

#include <array>
#include <span>

#include "platform/core/point.h"

namespace quorvex::qcr {

enum class CurveModel { Line = 0, Quadratic = 1, Circle = 2 };

// Line and quadratic: v = c0 + c1 u + c2 u^2. Circle: v = c1 + c3 sqrt(c2 - (u - c0)^2), centre (c0, c1), squared
// radius c2 and c3 = +1 or -1 for the half of the circle.
using CurveCoefficients = std::array<double, 4>;

// Where the circle has no value (a negative radicand) it gives its centre's v; `reached` then turns false.
double EvaluateCurve(const CurveCoefficients& c, CurveModel model, double u, bool* reached = nullptr);

// Solves n equations, each a row of n coefficients and its right-hand side, by elimination without pivoting.
// A singular system gives values that are not finite.
void SolveLinearSystemByElimination(int n, std::span<double> augmented, std::span<double> solution);

// The algebraic least-squares circle through the points, as curve coefficients. False, with `c` untouched, for fewer
// than three points or points that all share one coordinate.
bool FitCircleToPoints(std::span<const QVPoint> points, CurveCoefficients& c);

// Fits the model to (u, v) points. False, with `c` untouched, when the points cannot fix it; a quadratic whose
// equations are singular fails too, rather than leaving coefficients that are not finite.
bool FitCurveToPoints(std::span<const QVPoint> points, CurveCoefficients& c, CurveModel model);

}  // namespace quorvex::qcr
