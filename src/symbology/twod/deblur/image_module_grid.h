#pragma once

// A module grid laid over a grey image once the deblurrers know where the module boundaries run: one grey value,
// one score and one colour per module. The modules whose colour the symbology fixes are marked first and give the
// dark and light grey levels; every other module is then scored against those levels and decided.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codemodel/format_container.h"
#include "platform/imaging/matrix.h"
#include "symbology/twod/deblur/module_coord.h"

namespace quorvex::qcr {

struct GridBlock;
struct GridBlockLayout;

enum class ModuleColorStatus : int32_t { Dark = 0, Light = 1, Undecided = 2 };

struct ModuleColor {
  ModuleColorStatus status = ModuleColorStatus::Undecided;
  // How clearly the colour was decided; -1 until a rule that measures it decides the module.
  int weight = -1;
};

// Grey levels measured on the modules of known colour. The threshold lies halfway between the upper dark level and
// the light level; the dark levels fall from upper to lower.
struct ModuleGreyLevels {
  uint8_t threshold = 255;
  uint8_t light = 255;
  uint8_t darkUpper = 255;  // the brightest third of the dark modules
  uint8_t darkMean = 255;
  uint8_t darkLower = 255;  // the darker two thirds
  // Per format: the finder centres (QR), the finder centre (Micro QR) or the darkest third; not used for scoring.
  uint8_t darkExtra = 255;

  bool operator==(const ModuleGreyLevels&) const = default;
};

// The scores that a pattern gives the modules it fixes, and to those it returns to undecided.
inline constexpr int kMarkedLightScore = 2;
inline constexpr int kMarkedDarkScore = -4;
inline constexpr int kUnmarkedScore = -1;

// The modules of one data region of a DataMatrix symbol, its solid and alternating edges included.
struct DataMatrixRegionSize {
  int rows = 0;
  int columns = 0;
};

// The twelve orientation marks of an Aztec core, three at each corner, clockwise from the top left corner.
using AztecOrientationMarks = std::array<ModuleCoord, 12>;
// Whether orientation mark `mark` is dark in a symbol turned by `rotation` quarter turns and maybe mirrored.
bool IsAztecMarkDark(int mark, int rotation, bool mirrored);

class ImageModuleInfo {
 public:
  // A grid known only by its module counts: every value 0 for the caller to write, every score 1.
  ImageModuleInfo(const QVMatrix& image, int rows, int columns);
  // A grid between pixel boundaries; module row i lies between row boundaries i and i + 1.
  ImageModuleInfo(const QVMatrix& image, std::vector<int> rowBoundaries, std::vector<int> columnBoundaries,
                  bool oddSize);
  // A grid whose modules take their pixels from the blocks of a layout, which must outlive the grid.
  ImageModuleInfo(const QVMatrix& image, const GridBlockLayout& layout);

  // The mean grey of each module's inner pixels.
  void ComputeModuleValues();
  // Grades every module that no pattern fixed against the levels.
  void ScoreModules(const ModuleGreyLevels& levels);
  // Decides the undecided modules: the clear ones from their score, the others from their neighbours.
  void ResolveModuleColors();
  // More than five pixels per module along either axis.
  bool HasLargeModules() const;
  // Stresses each value against its eight neighbours.
  void SharpenModuleValues();
  // Every module undecided and unscored again, as the grid was built, so that its colours can be decided anew.
  void ClearColors();

  // ---- Marking the modules that a symbology fixes, and measuring grey levels on them ----
  void MarkQRFinderPatterns();
  void CalcQRPatternGreyLevels(ModuleGreyLevels& levels) const;
  // On the finder pattern and the timing modules, which the caller has marked.
  void CalcMicroQRPatternGreyLevels(ModuleGreyLevels& levels) const;
  void MarkDataMatrixPatterns(DataMatrixRegionSize region);
  // May find the timing phase reversed and mark the alternating edges again.
  void CalcDataMatrixPatternGreyLevels(ModuleGreyLevels& levels, DataMatrixRegionSize region);
  // `rotation` in quarter turns; with `mirrored` the marks take their mirrored colours.
  void MarkAztecPatterns(bool fullRange, const AztecOrientationMarks& marks, int rotation, bool mirrored);
  // Only for a square grid; otherwise the levels stay as they are.
  void CalcAztecPatternGreyLevels(ModuleGreyLevels& levels) const;
  // A checkerboard lattice with light modules from `startParity` on, and the listed dark modules; measures the
  // levels on them and scores the grid.
  void AssessAlternatingModules(int startParity, std::span<const ModuleCoord> darkModules);

  // ---- The grid ----
  int Rows() const { return m_rows; }
  int Columns() const { return m_columns; }
  int Index(int row, int column) const { return row * m_columns + column; }
  bool Contains(int row, int column) const { return row >= 0 && row < m_rows && column >= 0 && column < m_columns; }

  uint8_t Value(int row, int column) const { return m_values[Index(row, column)]; }
  void SetValue(int row, int column, uint8_t value) { m_values[Index(row, column)] = value; }
  int Score(int row, int column) const { return m_scores[Index(row, column)]; }
  void SetScore(int row, int column, int score) { m_scores[Index(row, column)] = score; }
  const ModuleColor& Color(int row, int column) const { return m_colors[Index(row, column)]; }
  void SetStatus(int row, int column, ModuleColorStatus status) { m_colors[Index(row, column)].status = status; }
  bool IsDark(int row, int column) const { return Color(row, column).status == ModuleColorStatus::Dark; }

  const ModuleGreyLevels& Levels() const { return m_levels; }
  // The darkest and the lightest module value of a grid whose values the caller wrote.
  void SetGreyRange(uint8_t dark, uint8_t light) {
    m_levels.darkMean = dark;
    m_levels.light = light;
  }
  bool HighContrast() const { return m_highContrast; }
  // The family whose patterns were marked; none before marking.
  FormatFamily MarkedFamily() const { return m_markedFamily; }
  void SetMarkedFamily(FormatFamily family) { m_markedFamily = family; }

  const std::vector<int>& RowBoundaries() const { return m_rowBoundaries; }
  const std::vector<int>& ColumnBoundaries() const { return m_columnBoundaries; }

 private:
  void Initialise(int score, bool clearValues);
  void ResolveModuleByScoredNeighbours(int row, int column);
  void ResolveModuleFromNeighbours(int row, int column);
  // The pixel box of a module of a block layout, in the block that gives its pixels; false when it has none.
  bool ModuleBoxInBlock(int row, int column, int& top, int& bottom, int& left, int& right) const;
  const GridBlock* BlockOfModule(int row, int column) const;
  // The mean grey of the module's inner pixels, shrunk harder than its value; its value when it has none.
  int ModuleBoxMean(int row, int column) const;
  void SetPatternStatus(int row, int column, ModuleColorStatus status);
  void MarkRing(int centreRow, int centreColumn, int ring, ModuleColorStatus status);
  int RingSum(int centreRow, int centreColumn, int ring) const;
  int ValueOrZero(int row, int column) const;
  // The sums of the five inner modules of each side of a finder pattern's dark outer ring.
  std::array<int, 4> FinderSideSums(ModuleCoord origin) const;
  // The alternating top row of every data region, light on columns of the given parity.
  void MarkRegionTopRows(DataMatrixRegionSize region, int lightColumnParity);
  // The alternating right column of every data region, light on rows of the given parity.
  void MarkRegionRightColumns(DataMatrixRegionSize region, int lightRowParity);
  // Returns the top rows or the right columns of every data region to undecided.
  void UnmarkRegionEdge(DataMatrixRegionSize region, bool topRows);

  const QVMatrix* m_image;
  int m_rows = 0;
  int m_columns = 0;
  bool m_highContrast = false;
  ModuleGreyLevels m_levels;
  bool m_singleGrid = false;
  std::vector<int> m_rowBoundaries;
  std::vector<int> m_columnBoundaries;
  const GridBlockLayout* m_layout = nullptr;
  std::vector<int> m_scores;
  std::vector<uint8_t> m_values;
  std::vector<ModuleColor> m_colors;
  bool m_countsOnly = false;
  // DataMatrix ECC 000-140 symbols have odd module counts, which sets the phase of their timing edges.
  bool m_oddSize = false;
  FormatFamily m_markedFamily = family::kNone;
};

// The truncated mean of bytes[begin] to bytes[end - 1]; 0 for an empty range.
uint8_t MeanOfByteRange(std::span<const uint8_t> bytes, int begin, int end);

}  // namespace quorvex::qcr
