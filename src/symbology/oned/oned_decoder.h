// The standard decoder of a linear zone, and the base of the DataBar decoders.
#pragma once

#include <memory>
#include <optional>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

struct ZoneGeometry;

// Telepen characters vary in their number of runs, but each is as long as the guards. Gives the number of runs beyond
// the entry's unit on the row that come nearest to that length: 0 when the entry is not on the row, -1 when no count
// comes within a tenth of the length.
int GetTelepenCharRunCount(const QCROnedDecoderBase& decoder, const SearchEntry& entry, const QCROnedRowDecoder& row);

// Whether a result's text keeps the group separators that its symbol encodes.
enum class Separators { Dropped, Kept };

class QCROnedDecoder : public QCROnedDecoderBase {
 public:
  using QCROnedDecoderBase::QCROnedDecoderBase;

  OnedResult DecodeArea(bool reversed) override;
  OnedResult DecodeRow(bool reversed, PartialReadRecord* record) override;
  bool RefineFragmentUnits() override;

  // Called once after the vote.
  virtual void CheckFragmentLayout() {}
  // Called at the end of the row loop with the outer entries as they first stood.
  virtual void CompleteFragmentEnds(SearchEntry /*startEntry*/, SearchEntry /*stopEntry*/, bool /*reversed*/) {}
  // Moves two entries towards each other for as long as the rows agree.
  virtual void MergeFragments(SearchEntry& left, SearchEntry& right);

  // The row loop; false when it was stopped or ran out of time.
  bool DecodeRows(bool reversed);
  // Gives each character of the fragment the candidates that the visited rows vote for.
  void VoteRowResults();
  // Turns a text score into a confidence.
  int CalcRowScore(int score, std::span<const int> moduleCounts);
  OnedResult BuildZoneResult(bool reversed);

 protected:
  // The run window of a DataBar row reaches past its finders to the outer characters, and so the row scale spans
  // more than the finders' line: the pixels of that scale are measured over the rows' windows, before the finders are
  // merged and before any width in pixels is carried onto the scale.
  void MeasureDataBarRowSpan();

 private:
  // The progress of one row loop.
  struct RowLoop {
    bool paired = false;            // the middle guard's two entries have joined the search
    bool keepsFirstEntries = true;  // the first entries of the outer sides that stand on units are copied aside
    SearchEntry firstStartEntry{};
    SearchEntry firstStopEntry{};
  };
  // Whether the row loop stops between its merges when the time is out or another thread asked it to.
  enum class TimeCheck { None, AfterEachMerge };

  bool PairMiddleEntries();
  bool AreEntriesAdjacent(int left, int right) const;
  void MergeEntries(int left, int right);
  struct HalvesDone {
    bool start = false;  // the start guard's entry meets the middle guard's backward entry
    bool stop = false;   // the middle guard's forward entry meets the stop guard's entry
  };
  // False when the time ran out. Without a judgement given, each half is judged just before its merge.
  bool MergeHalves(TimeCheck check, std::optional<HalvesDone> done = std::nullopt);
  bool MergeFirstRows(RowLoop& loop, TimeCheck check);
  bool MergeNewestRow(RowLoop& loop, TimeCheck check);
  void FinishWithoutMoreRows(RowLoop& loop, int maxPasses);
  void AddRowsAcrossArea(RowLoop& loop, bool reversed);
  bool AddImpliedGuards();
  OnedResult BuildMeasuredRowsResult(bool reversed);
  OnedResult BuildVotedResult(const FragmentText& text, const ZoneGeometry& geometry, bool reversed,
                              Separators separators = Separators::Dropped);
};

// Defined beside the DataBar decoders, which are built on this engine.

// The decoder for a DataBar format other than Limited, with its row band set.
std::unique_ptr<QCROnedDecoder> CreateDataBarDecoder(uint64_t format, const QCR_CodeArea* codeArea);
// Null for a format that has no fragment decoder of its own (Truncated, Stacked) and for combinations.
const QCRIFragmentDecoder* GetDataBarFragmentDecoder(uint64_t format);

}  // namespace quorvex::qcr
