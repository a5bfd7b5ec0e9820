// The state and the shared operations of every decoder of one linear zone.
//
// A zone is read over many rows at once. Each row finds its own units; units on which enough rows agree are merged and
// placed into the fragment, the decoder's picture of the whole symbol. A decoder serves one zone on one thread.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/result.h"
#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "platform/analysis/prior_iterators.h"
#include "platform/imaging/matrix.h"
#include "symbology/oned/module_records.h"
#include "symbology/oned/oned_formats.h"
#include "symbology/oned/row_decoder.h"

namespace quorvex::qcr {

using OnedResult = QVRef<codec::Result>;
using FormatSpecSpan = std::span<const QCR_BarcodeFormatSpecification* const>;
using ZoneCorners = std::array<QVPoint, 4>;

// Each row that agrees adds to the score of a merged unit. This much places it in the fragment, and a unit that is
// accepted for want of a better one is given a little more.
inline constexpr int kMinPlacedUnitScore = 115;
inline constexpr int kAcceptedUnitScore = 116;

// A front that moves along the symbol one character at a time, on all visited rows together.
// Only what the searches read is kept: the unit, the direction, the number and the place in a DataBar cycle; a front
// has no further words of its own.
struct SearchEntry {
  int nUnit = -1;  // the merged unit it stands on
  RunDirection nDirection = RunDirection::None;
  int nEntry = -1;  // kStartEntry ... kStopEntry
  int nPhase = -1;  // DataBar Expanded: place in the cycle of finder, character, character

  bool GrowsForward() const { return nDirection == RunDirection::Forward; }
};

// The phase of the unit that follows one of that phase.
constexpr int NextPhase(int phase, RunDirection direction) {
  return direction == RunDirection::None ? phase
                                         : MathUtils::Wrap(phase + (direction == RunDirection::Forward ? 1 : -1), 3);
}

// A unit of one of the visited rows.
struct RowMatch {
  int row = -1;
  int unit = -1;
};

// No caller completes both sides without listing the rows, so there is no such choice.
enum class GuardSides { Start, Stop, Both };

// One line of runs that the caller has measured or rebuilt.
struct PreparedRunList {
  std::span<const OnedRun> runs{};
  std::span<const ElementEdges> edges{};
  bool reversed = false;
  int lineWidth = 0;
  uint64_t format = 0;
  bool allowOutlier = true;
  int unit = kTenthsPerModule;  // normalised length of one module
};

// A row that a locator has measured: alternating widths, the first a bar, and the line they were taken on.
struct MeasuredRow {
  std::vector<int> widths;
  RowLine line{};
};

// The format of which most elements could be read so far.
struct PartialReadRecord {
  int score = 0;
  // The whole format, not its low 32 bits: those would name no format for Matrix 2 of 5 or Telepen. No caller reads it
  // yet; the score is what the fast scan weighs.
  uint64_t format = 0;
};

// What a symbology's text building leaves for the result of the fragment.
// The check characters are optional rather than a marker value for none.
// Its fields are `m_bCode39Extended`, `m_chCheckChars` and `m_fScoreFactor`.
struct TextVerdict {
  bool code39Extended = false;                    // the text is Code 39's full ASCII
  std::array<std::optional<char>, 2> checkChars;  // as they stood in the symbol
  float scoreFactor = 1;                          // scales the fragment's score into the confidence
};

// What the creator of a decoder gives it: the image and the area of the zone, the hints, and the fragment decoder of
// the format. Creators (the entry points, the row and stacked-row readers, tests) fill it before the first read. The
// decoder itself changes only what the comments say. The fields stand for `m_pFragmentDecoder`, `m_pFormatSpecs`,
// `m_codeAreaBinImg` (binaryImage), `m_pAltImage` and `m_pAltQuad` (widthImage, widthArea), `m_bSecondPass`,
// `m_attemptState` and `m_scanRowsInfo`.
struct ZoneInputs {
  const QCRIFragmentDecoder* fragmentDecoder =
      nullptr;  // replaced when the decoder turns to another format or an add-on
  const DecodeHints* hints = nullptr;
  FormatSpecSpan formatSpecs;  // empty: those of the hints
  const QCR_CodeArea* area = nullptr;
  QVMatrix binaryImage;  // closed along the bars when the rows are too noisy
  QVMatrix widthImage;   // image and area of rows that were built from widths
  QCR_CodeArea* widthArea = nullptr;
  bool secondPass = false;          // guards may be missing; the multi-format decoder sets it while it scores formats
  DecodeAttemptState attemptState;  // the decoder records the add-on it read, for the next attempt
  ScanRowsInfo scanRowsInfo;        // the decoder records the stacked rows it found, for the creator to read back
};

// Units by index, kept in blocks that never move as more are added. A clear keeps the blocks for the next zone, so a
// decoder allocates its units once rather than one at a time; this takes the place of a reserve, and a reference to a
// unit outlives later appends. The unit count is the store's size, not a counter of its own.
class UnitStore {
 public:
  OnedUnit& operator[](size_t index) { return m_blocks[index / kBlockUnits][index % kBlockUnits]; }
  const OnedUnit& operator[](size_t index) const { return m_blocks[index / kBlockUnits][index % kBlockUnits]; }
  size_t size() const { return m_size; }
  void clear() { m_size = 0; }
  OnedUnit& emplace_back(OnedUnit unit = {}) {
    if (m_size == m_blocks.size() * kBlockUnits) m_blocks.push_back(std::make_unique<OnedUnit[]>(kBlockUnits));
    OnedUnit& slot = (*this)[m_size++];
    slot = std::move(unit);
    return slot;
  }

 private:
  static constexpr size_t kBlockUnits = 16;
  std::vector<std::unique_ptr<OnedUnit[]>> m_blocks;
  size_t m_size = 0;
};

// The units found in the zone and the fragment made of them. The decoder's helpers and the fragment decoders read and
// write them; a reset starts them anew, with one gap over the whole row as the fragment. `m_patternTables` is
// patternTables, `m_vecFragmentUnits` is fragment, and `m_nUnitCount` is the size of all.
struct ZoneUnits {
  std::array<PatternTable, 2> patternTables;  // the second serves the right half of EAN-13, EAN-8 and UPC-A
  UnitStore all;                              // by index; a unit never moves
  std::vector<int> fragment;                  // the units placed in the fragment, in reading order
};

// A format that the settings for non-standard barcodes describe: its guards as module ratios. `m_bNonStandardFormat`
// is enabled; `m_headModuleRatio`, `m_tailModuleRatio`, `m_nCode128Subset` and `m_nAllModuleDeviation` are the rest.
struct NonStandardLayout {
  bool enabled = false;
  std::vector<int> headModuleRatio;
  std::vector<int> tailModuleRatio;
  int code128Subset = -1;  // the value of the start character that the head stands for
  int allModuleDeviation = 0;
};

// The rows laid across the zone, and the order in which they are visited: `m_fWeight`, `m_rowSpan`,
// `m_vecScanRowPos` (planned), `m_vecRows` (all), `m_vecRowsByPos`, `m_vecVisitedRows`, `m_nRowCursor`,
// `m_bRowsFromWidths` and `m_nWidthRowCount`.
struct ZoneRows {
  float weight = 1;                        // the share of the planned rows that is laid
  std::optional<std::array<int, 2>> span;  // the columns between which rows are laid
  std::vector<int> planned;                // the heights of the rows, in reading order
  RowList all;
  RowList byPosition;
  RowList visited;
  int cursor = -1;
  bool fromWidths = false;  // built from measured widths rather than probed on the image
  int widthRowCount = 0;
};

// What the rows tell of the elements as a whole: `m_nStatFlags`, `m_fInkSpread`, `m_nInkSpreadNorm`, `m_nSymbolWidth`
// and `m_bAbortScan`.
struct ZoneStatistics {
  ModuleStatFlags flags;
  std::array<float, 2> inkSpread{};  // pixels, in the first and in the second half
  std::array<int, 2> inkSpreadNorm{};
  int symbolWidth = 0;  // the pixels that the row scale spans
  bool abortScan = false;
};

// The fronts of the search, and what each has merged so far: `m_vecSearchEntries` (entries), `m_nEntryUnit`
// (pendingUnit), `m_vecEntryMatches` (pendingMatches), `m_nEntryGuard` (mergedGuard), `m_nMergedChars` and
// `m_nMergedMiddleGuard`.
struct EntrySearch {
  std::array<SearchEntry, kSearchEntryCount> entries;
  std::array<int, kSearchEntryCount> pendingUnit{};  // merged from too few rows so far
  std::array<std::vector<RowMatch>, kSearchEntryCount> pendingMatches;
  std::array<int, kSearchEntryCount> mergedGuard{};  // DataBar: the merged character of each entry
  std::array<int, 2> mergedChars{};                  // per side
  int mergedMiddleGuard = -1;
};

// Whether at most a tenth of the pixels on the segment are light. With `thin`, a light pixel counts as dark when the
// pixel beside it is, one step from the last: a thin bar may step aside by a pixel.
bool IsSegmentMostlyDark(const QVMatrix& image, QVPoint from, QVPoint to, bool thin);

class QCROnedDecoderBase {
 public:
  explicit QCROnedDecoderBase(const QCR_CodeArea* codeArea = nullptr);
  QCROnedDecoderBase(const QCROnedDecoderBase&) = delete;
  QCROnedDecoderBase& operator=(const QCROnedDecoderBase&) = delete;
  virtual ~QCROnedDecoderBase();

  // ---- Entry points. Each gives an empty result when nothing is read.

  // Reads the zone image. A direction is 0 (forwards), 1 (reversed) or anything else (skipped); `weight` is the share
  // of the planned rows that is laid. Needs the hints, the image and the fragment decoder.
  OnedResult Decode(std::array<int, 2> directions, float weight);
  // Reads measured rows as each format of the mask in turn, in both directions.
  OnedResult DecodeRowsForFormats(std::span<const MeasuredRow> rows, uint64_t mask);
  OnedResult DecodeRowsForFormat(std::span<const MeasuredRow> rows, uint64_t format, bool reversed,
                                 PartialReadRecord* record = nullptr);
  // Reads one line of runs, without voting. There is no reading of several such lines by rows (`DecodeZoneByRows`):
  // nothing calls for one.
  virtual OnedResult DecodeZone(const PreparedRunList& input, GuardLayout& layout);
  // Reads the zone image in one direction. Every caller wants the rows cut to their guards, so no mode for the row
  // preparation is taken.
  virtual OnedResult DecodeArea(bool reversed);
  // Reads the rows that the decoder holds.
  virtual OnedResult DecodeRow(bool reversed, PartialReadRecord* record);

  // ---- Set-up and bookkeeping.

  virtual void ResetDecodeState(bool keepStatistics);
  // Forgets the search entries and what they had pending.
  void ResetSearchEntries();
  // Takes the format and the guards from the specification of non-standard barcodes.
  bool ApplyNonStandardFormat();
  // Prepares for reading `format`; `requested` is what the caller allows, the variants of Code 39 among them.
  void BeginFormat(uint64_t format, uint64_t requested);
  void LoadPatternTables();
  FormatSpecSpan FormatSpecifications() const;
  // The first specification for the current format or for the mask; null when there is none.
  const QCR_BarcodeFormatSpecification* FindFormatSpecification() const;
  const QCR_BarcodeFormatSpecification* FindFormatSpecificationFor(uint64_t mask) const;
  // Sets the format of the decoder and of its rows.
  void SetFormat(uint64_t format);
  bool HasFormat(uint64_t group) const { return HasAnyFormat(mBarcodeFormat, group); }
  // What the caller asked for, before the variants of a format were folded into one.
  uint64_t RequestedFormats() const { return m_requestedFormats; }
  // The part of the row scale that lies between a row's guards.
  int RowBandStart() const { return m_nRowBandStart; }
  int RowBandEnd() const { return m_nRowBandEnd; }
  bool IsStopRequested() const;
  bool IsOutOfTime() const;
  // The image that rows are probed on, and the area that results are reported in: those of the rows built from
  // widths when they came with their own, else the zone's. A caller that hands in widths alone gives none, and its rows
  // are then probed on and reported in the zone's image and area rather than on an image that is not there.
  const QVMatrix& RowImage() const;
  const QCR_CodeArea* ResultArea() const;
  float AreaModuleSize() const;

  // Units never move, so references to them stay valid until the next reset.
  OnedUnit& AppendUnit(OnedUnit unit = {});
  OnedUnit& AppendGapUnit(int first, int last);
  OnedUnit& Unit(int index) { return m_zoneUnits.all[index]; }
  const OnedUnit& Unit(int index) const { return m_zoneUnits.all[index]; }
  int FragmentSize() const { return static_cast<int>(m_zoneUnits.fragment.size()); }
  OnedUnit& FragmentUnit(int position) { return Unit(m_zoneUnits.fragment[position]); }
  const OnedUnit& FragmentUnit(int position) const { return Unit(m_zoneUnits.fragment[position]); }

  // ---- Rows.

  // Chooses the heights of the rows: the middle first, then the middle of the largest gap, the outermost last.
  void PlanScanRows();
  // `maxRows` of 0 or less lays every planned row.
  void BuildScanRows(bool reversed, int maxRows);
  // Starts anew with these rows, all of them visited.
  void BuildMeasuredRows(std::span<const MeasuredRow> rows, bool reversed);
  RowRef CreateRowDecoderAtScanPosition(int y, bool reversed);
  RowRef CreateRowDecoderAt(int length, std::span<const OnedRun> runs);
  RowRef CreateRowDecoderFromWidths(std::span<const int> widths);
  // Lays the rows, estimates the modules and, unless `rowsOnly`, cuts each row to the part between its guards.
  void PrepareRowDecoding(bool reversed, bool rowsOnly = false);
  bool IsRowRunCountNoisy() const;
  void RebuildRowsWithMorphology(bool reversed, int maxRows);
  bool ApplyModuleDeviation();
  // Searches the row's guards; gives their outer points, or the ends of the line, from left to right.
  RowLine GetRowEndPoints(QCROnedRowDecoder& row, bool reversed);
  void CutRowToGuards(QCROnedRowDecoder& row, bool reversed);
  // Moves the guards of stray rows onto the line on which most rows found theirs.
  void AlignRowGuards(bool reversed);
  void MoveIncompleteRowsToEnd();
  // Visits the next row that has units; false when there is none left.
  bool NextRow();
  // The y of the first row from `start` (direction 1) or from `end` (-1) with about that many runs; 0 when none.
  int FindRowWithSegmentCount(int start, int end, int direction, int expectedCount, bool reversed);

  // ---- Module statistics.

  // With `separate`, colours and parts of the rows get estimates of their own where they differ. `screening` tells
  // whether the zone can be a linear symbol at all, through m_stats.abortScan.
  ModuleStatFlags EstimateModuleWidths(bool separate, bool screening = false);
  // Whether the spaces are all about one module wide.
  bool AreSpacesRegular() const;
  float EstimateRowInkSpread() const;
  void EstimateInkSpread();
  // Fills m_stats.inkSpread and m_stats.inkSpreadNorm where they are not known yet.
  void EnsureInkSpread();
  float MeanModuleWidth() const { return m_moduleRecords.MeanModule(mBarcodeFormat); }
  // That many mean modules on the row scale; 0 without a symbol width.
  int ModulesOnRowScale(double modules) const;
  // The mean module on the row scale, or 0 where it is too small or too uneven to match characters by.
  int ReliableModuleOnRowScale();
  // A context for matching on the row, with the zone's estimates on that row's scale.
  FragmentContext MakeRowContext(const QCROnedRowDecoder& row, const PatternTable& table);

  // ---- Merging over rows.

  // Merges the rows' start and stop guards and seeds the outer search entries with them.
  virtual GuardPair MergeGuardsOverRows(GuardSides sides);
  // Searches missing guards and lists the visited rows that have one.
  virtual void CompleteRowGuards(std::vector<int>& startRows, std::vector<int>& stopRows, GuardSides sides);
  // The matches of the first listed row's guard that another row agrees with.
  std::vector<RowMatch> CollectGuardMatches(std::span<const int> rows, UnitKind kind) const;
  // Merges agreeing matches into one unit and places it in the fragment; -1 when too few agree, which leaves the
  // unit pending on the entry.
  int MergeGuardAcrossRows(SearchEntry entry, std::span<const RowMatch> matches);
  bool MergeEndPatternsOverRows(SearchEntry startEntry, SearchEntry stopEntry);
  // Places those of the merged units that score high enough; true when any was placed.
  bool ResearchGuardUnits(std::span<const int> unitIndices);
  // No list of the units it displaces is handed back and the tolerance has no default: no caller reads the one or
  // leaves out the other.
  bool PlaceUnitInFragment(int unitIndex, int tolerance);
  // How far apart on the row scale two positions of a unit of that span may be and still count as one.
  int PositionTolerance(int span, bool isEndGuard) const;
  // The bar digit of the ITF pair that the unit belongs to, which the space digit follows; -1 for any other unit.
  int FirstOfItfPair(int unit) const;
  // Accepts the pending units once no more rows can be asked.
  bool RecheckGuardUnits();
  // Confirms a row's unit and moves its run on the side of `direction` (None: all runs) onto the merged unit.
  void MapUnitRunsToGuard(int mergedUnit, RowMatch match, RunDirection direction);
  // The unit of `windowLength` runs that follows the entry's unit on the row, or -1. For ITF it is the first of a
  // pair whose second has the next index.
  // The unit comes back as the result rather than through an output the caller may leave out.
  int ResearchGuardInWindow(const SearchEntry& entry, QCROnedRowDecoder& row, int windowLength);
  // The pattern table, with its element count set for the character that comes next.
  PatternTable& GetGuardWindowRecord(bool second, int phase = -1, RunDirection direction = RunDirection::None);
  // Links the row to the entry when it shows the entry's unit at the same place.
  bool SearchEntryOnRow(const SearchEntry& entry, int rowIndex);
  // Runs the entries on the last visited row; a half whose two entries have met can be skipped. No paired flag is
  // taken: only a caller that has paired the middle entries asks for a skip.
  bool SearchOnNewestRow(bool skipStartPair = false, bool skipStopPair = false);
  // Marks every visited row as not yet searched for the entry.
  void ForgetEntrySearches(int entry);
  // The run just outside the entry's unit on the row, or -1.
  virtual int GetUnitBoundary(const SearchEntry& entry, const QCROnedRowDecoder& row) const;
  // The far end of `count` runs from `start`; nothing when they do not fit the row.
  virtual std::optional<int> CheckRunWindow(RunDirection direction, const QCROnedRowDecoder& row, int start,
                                            int count) const;
  virtual bool SearchMissingEndPatterns(QCROnedRowDecoder& row, const SearchEntry& startEntry,
                                        const SearchEntry& stopEntry, GuardPair& found);
  // A last attempt with the best units that single rows offer.
  virtual bool RefineFragmentUnits();
  virtual bool IsFragmentShapeValid();

  // ---- Text and result.

  bool CheckFragmentUnitWidths() const;
  void AssignCandidateChars();
  // Tries the alternatives of doubtful positions until a text passes its checks. With edges or on request, every
  // passing text is weighed against `runs`, which are then in tenths of a module. The text, raw text, module counts,
  // score and text flag come back as one record, absent on failure, so a failure leaves the caller's own untouched.
  // No score is handed in: each text's starts at the record's 100 for the symbology's text building to set, and no
  // other argument passes through to that building.
  std::optional<FragmentText> DecodeFragmentText(std::span<const ElementEdges> edges = {}, bool exhaustive = false,
                                                 std::span<const OnedRun> runs = {});
  virtual codec::BitMatrix BuildRowBitMatrix(std::span<const int> widths);
  // The corners of the decoded symbol. `refine` asks for its exact height, which a composite component needs.
  virtual ZoneCorners ProbeRowsBetweenEdges(int expectedRuns, bool reversed, bool refine);
  ZoneCorners FitZoneToBars(bool reversed, bool strict);

  // ---- Stacked symbols: these record where the rows lie, for later attempts.

  virtual bool DecodeStackedRows(bool reversed);
  bool RecordStackedRows(std::span<const RowList> groups);
  virtual void LocateRowsZone(std::span<const int> fragmentUnits, const RowList& rows, ScanRowInfo& rowInfo);

  // The state is grouped by what it serves. Not kept: a creator's mode number (`m_nMode`; nothing would read it), the
  // quiet-zone width (`m_nMinQuietZoneWidth`; the guard search looks it up), the sorted copy of the row heights
  // (`m_vecSortedScanRowPos`; the planning keeps it for itself) and the
  // full-ASCII flag (the requested mask tells it).
  //
  // Filled by whoever creates the decoder, before the first read.
  ZoneInputs m_inputs;
  uint64_t mBarcodeFormat = BF_DEFAULT;  // the format being read; EAN/UPC text building narrows it to EAN-8

  NonStandardLayout m_nonStandard;
  ZoneRows m_rows;

  // Statistics.
  ModuleRecords m_moduleRecords;
  ZoneStatistics m_stats;

  // Units and the search.
  ZoneUnits m_zoneUnits;
  EntrySearch m_search;

  // Left by the symbology's text building; read by the result.
  TextVerdict m_textVerdict;

 protected:
  int m_nRowBandStart = 0;
  int m_nRowBandEnd = kRowScale;

 private:
  uint64_t m_requestedFormats = 0;

  OnedResult DecodeInDirections(std::array<int, 2> directions, bool& reversed, int& attempts);
  OnedResult CompleteWithAddOn(OnedResult result, bool reversed);
  bool ChooseRowSpan(bool& reversed);
  void AppendAddOn(OnedResult& result, bool reversed);
  // `turnLines` lays the lines of reversed rows from their far end.
  OnedResult DecodeMeasuredRows(std::span<const MeasuredRow> rows, bool reversed, PartialReadRecord* record,
                                bool turnLines);
};

// Leaves only the best candidate at every position of the fragment that is beyond doubt, and lists the others, the
// more doubtful with the higher priority.
std::vector<AmbiguousIndexValuesInfo> CollectAmbiguousPositions(QCROnedDecoderBase& decoder);

}  // namespace quorvex::qcr
