// How well decoded module counts place the element centres that were measured along a DataBar symbol.
#pragma once

#include <optional>
#include <span>

namespace quorvex::qcr {

struct CentreFit {
  double meanSquare = 0;  // of the offsets, in squared pixels
  double mostOffModules = 0;
  double mostNeighboursOffModules = 0;  // of any two neighbouring elements, how far the nearer is off
};

// Fits the measured centres as a quadratic function of where the widths place the element centres, in modules, and
// tells how far the centres lie off the fit. Nothing when the fit is degenerate or runs backwards somewhere.
std::optional<CentreFit> FitElementCentres(std::span<const double> centres, std::span<const int> widths);

}  // namespace quorvex::qcr
