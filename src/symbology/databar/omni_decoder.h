#pragma once

#include <optional>
#include <span>

#include "symbology/databar/databar_decoder_base.h"

namespace quorvex::qcr {

// The bars' heights in modules of a DataBar symbol's short and tall forms.
struct ModuleHeights {
  double shortForm;
  double tallForm;
};

// How much longer the bars may look against the rows than they are.
struct ForeshorteningRange {
  double low = 1;
  double high = 1;
};

// Reads DataBar Omnidirectional and Truncated. Each of the four search entries stands for the character on one side
// of one finder, from left to right.
class QCRDatabarDecoder : public QCRDataBarDecoderBase {
 public:
  explicit QCRDatabarDecoder(const QCR_CodeArea* codeArea) : QCRDatabarDecoder(codeArea, 1800, 8200) {}

  OnedResult DecodeZone(const PreparedRunList& input, GuardLayout& layout) override;
  OnedResult DecodeArea(bool reversed) override;

  int GetUnitBoundary(const SearchEntry& entry, const QCROnedRowDecoder& row) const override;
  std::optional<int> CheckRunWindow(RunDirection direction, const QCROnedRowDecoder& row, int start,
                                    int count) const override;
  // Merges the characters on both sides of the finders that the entries stand on. The entries do not move.
  void MergeFragments(SearchEntry& left, SearchEntry& right) override;
  bool RefineFragmentUnits() override;

 protected:
  QCRDatabarDecoder(const QCR_CodeArea* codeArea, int bandStart, int bandEnd)
      : QCRDataBarDecoderBase(codeArea, BF_GS1_DATABAR_OMNIDIRECTIONAL, bandStart, bandEnd) {}

  // Aligns the rows, visits the first of them and merges their finders.
  void StartRowLoop(bool reversed, GuardSides sides);
  // Visits further rows until the fragment is whole, calling `merge` after each that shows something new.
  // False when the rows ran out first.
  template <class Merge>
  bool MergeFurtherRows(Merge merge) {
    while (!IsFragmentShapeValid()) {
      if (!NextRow()) return false;
      if (SearchOnNewestRow()) merge();
    }
    return true;
  }
  OnedResult BuildAreaResult(FragmentText text, const ZoneCorners& corners, bool reversed);
  // False when the rows above and below the corners show more of the symbol, or when too many of them show nothing.
  bool FillsArea(const ZoneCorners& corners) const;
  // True when the bars, measured in modules of a row `rowModules` long, fit the short form better. The bars are
  // taken to be at least `minBarLength` pixels long.
  bool IsShortForm(ModuleHeights heights, int rowModules, const ZoneCorners& corners, ForeshorteningRange view = {},
                   double minBarLength = 0) const;
  ForeshorteningRange BarForeshortening(const ZoneCorners& corners) const;
  double BarLength(const ZoneCorners& corners) const;
  // Further off than this, in modules, lie the element centres of a reading bent to a wrong character on the rows
  // that show it, and those of a right one do not.
  static constexpr double kMostCentreOffModules = 0.75;
  // How far, in modules, the element centres that the decoded `widths` place lie off those of the row's runs of
  // `elements`, at the centre furthest off. None where the row lacks those runs or the fit fails.
  static std::optional<double> CentresOffModules(const QCROnedRowDecoder& row, RunRange elements,
                                                 std::span<const int> widths);

 private:
  bool AddInsideCharacters(const PreparedRunList& input, const OnedUnit& left, const OnedUnit& right);
  void MergeCharacterPairOverRows(const SearchEntry& left, const SearchEntry& right);
  int FindCharacterOnRow(const SearchEntry& entry, QCROnedRowDecoder& row);
  double FinderRowsSpan() const;
  double FinderBarsLength(const ZoneCorners& corners) const;
  static double InkColumnLength(const QVMatrix& image, QVPoint start, QVPoint end);
  std::optional<double> FinderModuleSize() const;
  // How much the scale changes over the symbol, in logarithms: from one end of the rows to the other, and from the
  // top row to the bottom one; and the pixels over which it does.
  struct ScaleRates {
    double alongRows;
    double alongBars;
    double rowLength;
    double barLength;
  };
  std::optional<ScaleRates> ViewedScaleRates() const;
  std::optional<ScaleRates> RowScaleRates(const ZoneCorners& corners) const;
  // A row's height, and where its finders begin and end.
  struct RowFinders {
    double height;
    QVPoint leftStart, leftEnd, rightStart, rightEnd;
  };
  std::vector<RowFinders> RowsWithBothFinders() const;
  struct FinderPair {
    const OnedUnit *left, *right;
  };
  std::optional<FinderPair> BothFindersOf(const QCROnedRowDecoder& row, bool exactly) const;
  // True when the decoded widths place the element centres far off those measured on the rows that show the whole
  // symbol.
  bool StraysFromRowCentres(std::span<const int> widths) const;
};

}  // namespace quorvex::qcr
