// Element widths of a zone in pixels, estimated for each quarter of its rows.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace quorvex::qcr {

// Up to this size, rounding to whole pixels blurs the difference between module counts.
inline constexpr float kSmallModulePixels = 3;

// A value that is not positive was not estimated.
struct ModuleRecord {
  float space = -1;
  float bar = -1;
  float wideSpace = -1;
  float wideBar = -1;
  float narrowSpace = -1;
  float narrowBar = -1;
};

class ModuleRecords {
 public:
  using Field = float ModuleRecord::*;
  enum class Part { Whole, FirstHalf, SecondHalf };

  // The mean of the estimated values; 0 when there is none.
  float Mean(std::initializer_list<Field> fields, Part part = Part::Whole) const;
  // The width of the narrowest spaces, of the narrowest bars, and of both. Industrial 2 of 5 has no space estimate.
  float SpaceModule(uint64_t format, Part part) const;
  float BarModule(uint64_t format, Part part) const;
  float MeanModule(uint64_t format) const;
  float MeanNarrow() const { return Mean({&ModuleRecord::narrowSpace, &ModuleRecord::narrowBar}); }
  float MeanWide() const { return Mean({&ModuleRecord::wideSpace, &ModuleRecord::wideBar}); }

  std::array<ModuleRecord, 4> quarters;
};

// The statistics flag word as named flags: 1 colours, 2 halves, 4 outer against inner quarters.
struct ModuleStatFlags {
  bool coloursDiffer = false;  // ink spread
  bool halvesDiffer = false;   // perspective
  bool middleDiffers = false;  // a curved surface

  bool VariesAlongRow() const { return halvesDiffer || middleDiffers; }
  // What one estimate found adds to what the earlier ones of the decode found.
  ModuleStatFlags& operator|=(const ModuleStatFlags& other) {
    coloursDiffer |= other.coloursDiffer;
    halvesDiffer |= other.halvesDiffer;
    middleDiffers |= other.middleDiffers;
    return *this;
  }
};

}  // namespace quorvex::qcr
