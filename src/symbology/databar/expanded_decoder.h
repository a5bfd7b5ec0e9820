#pragma once

#include "symbology/databar/databar_decoder_base.h"

namespace quorvex::qcr {

// Reads DataBar Expanded. The row engine grows the fragment between the first and the last finder; this class adds the
// characters outside them and settles the finders' values.
class QCRDatabarExpandedDecoder : public QCRDataBarDecoderBase {
 public:
  explicit QCRDatabarExpandedDecoder(const QCR_CodeArea* codeArea) : QCRDatabarExpandedDecoder(codeArea, 300, 9700) {}

  OnedResult DecodeZone(const PreparedRunList& input, GuardLayout& layout) override;

  GuardPair MergeGuardsOverRows(GuardSides sides) override;
  bool SearchMissingEndPatterns(QCROnedRowDecoder& row, const SearchEntry& startEntry, const SearchEntry& stopEntry,
                                GuardPair& found) override;
  void CompleteFragmentEnds(SearchEntry startEntry, SearchEntry stopEntry, bool reversed) override;
  bool IsFragmentShapeValid() override;
  // Gives the finders the values that a symbol with this many characters has, whatever was read.
  void CheckFragmentLayout() override;

 protected:
  QCRDatabarExpandedDecoder(const QCR_CodeArea* codeArea, int bandStart, int bandEnd)
      : QCRDataBarDecoderBase(codeArea, BF_GS1_DATABAR_EXPANDED, bandStart, bandEnd) {}

 private:
  bool AddUnitsBetweenFinders(const PreparedRunList& input, const OnedUnit& first, const OnedUnit& last);
  int SearchEndCharacter(const SearchEntry& entry, QCROnedRowDecoder& row);
  bool SomeRowEndsWithFinder() const;
  void MergeMissingEnds(const SearchEntry& before, const SearchEntry& after);
  int CountCharacters() const;
};

}  // namespace quorvex::qcr
