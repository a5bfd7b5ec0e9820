#pragma once

namespace quorvex::qcr {

// A module of a module grid.
struct ModuleCoord {
  bool operator==(const ModuleCoord&) const = default;

  int row = 0;
  int column = 0;
};

}  // namespace quorvex::qcr
