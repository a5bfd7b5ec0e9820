/*
 * Averages the per-quarter width estimates over the whole row or one half of it, taking the narrow
 * fields for two-width formats and the plain module fields for the others.
 */
#include "symbology/oned/module_records.h"

#include "symbology/oned/oned_formats.h"

namespace quorvex::qcr {

float ModuleRecords::Mean(std::initializer_list<Field> fields, Part part) const {
  const int first = part == Part::SecondHalf ? 2 : 0;
  const int end = part == Part::FirstHalf ? 2 : 4;
  float sum = 0;
  int count = 0;
  for (int quarter = first; quarter < end; ++quarter) {
    for (const Field field : fields) {
      // Skipping an unset quarter keeps its -1 out of both sum and count: 2, 2, -1 and 4 give 8/3,
      // not 7/4.
      if (quarters[quarter].*field <= 0) continue;
      sum += quarters[quarter].*field;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0;
}

float ModuleRecords::SpaceModule(uint64_t format, Part part) const {
  if (format == BF_INDUSTRIAL_25) return 0;
  // A mask holding even one two-width format reads the narrow field, whatever else it holds.
  return Mean({HasAnyFormat(format, kTwoWidthFormats) ? &ModuleRecord::narrowSpace : &ModuleRecord::space}, part);
}

float ModuleRecords::BarModule(uint64_t format, Part part) const {
  return Mean({HasAnyFormat(format, kTwoWidthFormats) ? &ModuleRecord::narrowBar : &ModuleRecord::bar}, part);
}

float ModuleRecords::MeanModule(uint64_t format) const {
  if (format == BF_INDUSTRIAL_25) return BarModule(format, Part::Whole);
  return HasAnyFormat(format, kTwoWidthFormats) ? MeanNarrow() : Mean({&ModuleRecord::space, &ModuleRecord::bar});
}

}  // namespace quorvex::qcr
