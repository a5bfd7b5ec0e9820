#include "symbology/datamatrix/result_rating.h"

namespace quorvex::codec::datamatrix {

int ScoreOfSymbol(int level, SymbolSize size) {
  constexpr int kScoreOfLevel[] = {20, 70, 80, 90, 100, 100};
  const int side = (size.rows + size.columns) / 2;
  const float penalty = level == kEcc200Level ? (side - 10) * 30 / 134.0f : (side - 7) * 20 / 45.0f;
  const int known = level >= 0 && level <= kEcc200Level ? level : kEcc200Level;
  return static_cast<int>(kScoreOfLevel[known] - penalty);
}

DataMatrixDetails MakeDataMatrixDetails(const DMVersion* version, SymbolSize size) {
  if (!version) return {size.rows, size.columns, size.rows - 1, size.columns - 1, 1};
  // A mirrored rectangle is sampled standing on its short side; the version knows the symbol's own rows and columns.
  return {version->symbolRows, version->symbolColumns, version->dataRegionRows, version->dataRegionColumns,
          version->getDataRegionCount()};
}

}  // namespace quorvex::codec::datamatrix
