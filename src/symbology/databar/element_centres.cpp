/*
 * Fits a parabola from module positions to measured centres by least squares, solving the normal
 * equations by Gauss-Jordan elimination. A second pass over the elements turns what the fit leaves
 * over into the figures of CentreFit. There must be at least as many centres as widths.
 */
#include "symbology/databar/element_centres.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace quorvex::qcr {

std::optional<CentreFit> FitElementCentres(std::span<const double> centres, std::span<const int> widths) {
  const size_t n = widths.size();
  std::vector<double> at(n);
  double modules = 0;
  // Widths 1, 2, 1 put the centres at 0.5, 2 and 3.5, with the middle at 2.
  for (size_t i = 0; i < n; ++i) {
    at[i] = modules + 0.5 * widths[i];
    modules += widths[i];
  }
  const double middle = 0.5 * modules;
  // Normal equations of c0 + c1 t + c2 t^2 with t measured from the middle of the symbol.
  std::array<std::array<double, 4>, 3> system{};
  for (size_t i = 0; i < n; ++i) {
    const double t = at[i] - middle;
    const std::array<double, 3> powers{1.0, t, t * t};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) system[r][c] += powers[r] * powers[c];
      system[r][3] += powers[r] * centres[i];
    }
  }
  for (int k = 0; k < 3; ++k) {
    int pivot = k;
    for (int r = k + 1; r < 3; ++r) {
      if (std::fabs(system[r][k]) > std::fabs(system[pivot][k])) pivot = r;
    }
    // Fewer than three distinct positions cannot fix a parabola and end here, as does an empty
    // list.
    if (std::fabs(system[pivot][k]) < 1e-9) return std::nullopt;
    std::swap(system[k], system[pivot]);
    for (int r = 0; r < 3; ++r) {
      if (r == k) continue;
      const double factor = system[r][k] / system[k][k];
      for (int c = k; c < 4; ++c) system[r][c] -= factor * system[k][c];
    }
  }
  const double c0 = system[0][3] / system[0][0];
  const double c1 = system[1][3] / system[1][1];
  const double c2 = system[2][3] / system[2][2];
  CentreFit fit;
  double previousOff = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = at[i] - middle;
    const double off = centres[i] - (c0 + c1 * t + c2 * t * t);
    // The slope of the fit is the local module size in pixels, which converts the offset into
    // modules.
    const double module = c1 + 2.0 * c2 * t;
    if (module <= 0) return std::nullopt;
    fit.meanSquare += off * off / static_cast<double>(n);
    const double offModules = std::fabs(off) / module;
    fit.mostOffModules = std::max(fit.mostOffModules, offModules);
    // Taking the smaller of two neighbours keeps one stray element from counting: offsets 0.1,
    // 0.9, 0.2 give 0.2.
    if (i > 0) fit.mostNeighboursOffModules = std::max(fit.mostNeighboursOffModules, std::min(offModules, previousOff));
    previousOff = offModules;
  }
  return fit;
}

}  // namespace quorvex::qcr
