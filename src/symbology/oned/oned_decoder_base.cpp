#include "symbology/oned/oned_decoder_base.h"

#include <algorithm>
#include <bit>
#include <cctype>

#include "platform/core/log.h"
#include "platform/core/timeout_checker.h"
#include "platform/params/barcode_format_setting.h"
#include "settings/format_specification.h"
#include "symbology/oned/guard_tables.h"

namespace quorvex::qcr {
namespace {

// The formats that a non-standard one may be derived from, by their exact names (`StandardFormatNameTable`).
constexpr std::pair<std::string_view, uint64_t> kStandardFormatNames[] = {
    {"BF_CODE_39", BF_CODE_39},
    {"BF_CODE_128", BF_CODE_128},
    {"BF_CODE_93", BF_CODE_93},
    {"BF_CODABAR", BF_CODABAR},
    {"BF_ITF", BF_ITF},
    {"BF_EAN_13", BF_EAN_13},
    {"BF_EAN_8", BF_EAN_8},
    {"BF_UPC_A", BF_UPC_A},
    {"BF_UPC_E", BF_UPC_E},
    {"BF_INDUSTRIAL_25", BF_INDUSTRIAL_25},
    {"BF_CODE_39_EXTENDED", BF_CODE_39_EXTENDED},
    {"BF_GS1_DATABAR_OMNIDIRECTIONAL", BF_GS1_DATABAR_OMNIDIRECTIONAL},
    {"BF_GS1_DATABAR_TRUNCATED", BF_GS1_DATABAR_TRUNCATED},
    {"BF_GS1_DATABAR_STACKED", BF_GS1_DATABAR_STACKED},
    {"BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL", BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL},
    {"BF_GS1_DATABAR_EXPANDED", BF_GS1_DATABAR_EXPANDED},
    {"BF_GS1_DATABAR_EXPANDED_STACKED", BF_GS1_DATABAR_EXPANDED_STACKED},
    {"BF_GS1_DATABAR_LIMITED", BF_GS1_DATABAR_LIMITED}};

// Case is free, but the name is compared whole: no space or other character may stand beside it.
std::optional<uint64_t> ParseStandardFormat(std::string name) {
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto* found =
      std::ranges::find(kStandardFormatNames, std::string_view(name), &std::pair<std::string_view, uint64_t>::first);
  return found == std::end(kStandardFormatNames) ? std::nullopt : std::optional(found->second);
}

// The ratios give module counts of the guards, so a digit is all they may hold, and no more of them than a pattern
// has elements; anything else would make widths of no module or of a negative count.
std::optional<std::vector<int>> ParseModuleRatio(std::string_view digits) {
  if (digits.size() > OnedPattern::kMaxElements) return std::nullopt;
  std::vector<int> modules;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    modules.push_back(digit - '0');
  }
  return modules;
}

}  // namespace

// One constructor serves every creator: a mode number would be read by nothing, and the whole-row unit made here is
// made again by the reset that starts each read, so creators without an area get the same state.
QCROnedDecoderBase::QCROnedDecoderBase(const QCR_CodeArea* codeArea) : m_inputs{.area = codeArea} {
  QCROnedDecoderBase::ResetDecodeState(true);
}

QCROnedDecoderBase::~QCROnedDecoderBase() = default;

OnedResult QCROnedDecoderBase::Decode(std::array<int, 2> directions, float weight) {
  // Without hints there is no format to read: a creator that forgot them gets an empty result rather than a crash.
  if (m_inputs.binaryImage.empty() || !m_inputs.fragmentDecoder || !m_inputs.hints) return {};
  m_rows.weight = weight;
  // A non-standard format has been replaced by the one it is derived from.
  const bool nonStandard = HasAnyFormat(m_inputs.hints->formats, BF_NONSTANDARD_BARCODE);
  const uint64_t format = nonStandard ? mBarcodeFormat : m_inputs.hints->formats;
  // A mask with the full-ASCII or the Code 32 variant is read as Code 39; plain Code 39 beside other formats stays as
  // the caller gave it.
  // The full-ASCII flag is not set here: the requested mask is kept and the text building asks it. Nor is the
  // quiet-zone width looked up here: the guard search looks it up for the format it searches, before every read.
  BeginFormat(HasAnyFormat(format, BF_CODE_39_EXTENDED | BF_CODE_32) ? BF_CODE_39 : format, format);

  const bool mayHaveAddOn = HasFormat(kEanUpcFormats | BF_TWO_DIGIT_ADD_ON);
  bool reversed = false;
  int attempts = 0;
  OnedResult result = DecodeInDirections(directions, reversed, attempts);
  if (mayHaveAddOn) return CompleteWithAddOn(result, reversed);
  if (!result) {
    QVLog::WriteTextLog(9, "QCROnedDecoderBase::Decode DecodeInnerCount %d, mBarcodeFormat %d", attempts,
                        static_cast<int>(mBarcodeFormat));
  }
  return result;
}

OnedResult QCROnedDecoderBase::DecodeInDirections(std::array<int, 2> directions, bool& reversed, int& attempts) {
  // For these formats the first direction is no likelier than the second.
  constexpr uint64_t kUndirected = kEanWithMiddleGuard | BF_GS1_DATABAR_STACKED | BF_GS1_DATABAR_EXPANDED_STACKED;
  const bool guardsOptional = m_inputs.secondPass;
  // EAN/UPC read one pass: a miss goes on to the add-on retry, which cuts the rows at the gap, and no guard-free pass
  // follows.
  const int passes = guardsOptional && !HasFormat(kEanUpcFormats | BF_TWO_DIGIT_ADD_ON) ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    m_inputs.secondPass = pass == 1;
    for (int i = 0; i < 2 && !IsStopRequested(); ++i) {
      if (directions[i] != 0 && directions[i] != 1) continue;
      // The two cases cannot both hold, so the weight is halved at most once a direction.
      if (i == 1 && (m_inputs.secondPass || (!guardsOptional && !HasFormat(kUndirected)))) m_rows.weight /= 2;
      ResetDecodeState(false);
      reversed = directions[i] == 1;
      ++attempts;
      if (!m_inputs.attemptState.skipMainDecode) {
        if (OnedResult result = DecodeArea(reversed)) return result;
      }
      if (HasFormat(BF_GS1_DATABAR)) DecodeStackedRows(reversed);
    }
  }
  return {};
}

OnedResult QCROnedDecoderBase::DecodeArea(bool /*reversed*/) { return {}; }

OnedResult QCROnedDecoderBase::DecodeRow(bool /*reversed*/, PartialReadRecord* /*record*/) { return {}; }

void QCROnedDecoderBase::ResetDecodeState(bool keepStatistics) {
  m_rows.visited.clear();
  m_zoneUnits.all.clear();
  if (!keepStatistics) {
    m_moduleRecords = {};
    m_stats.flags = {};
    m_stats.inkSpread = {};
    m_stats.inkSpreadNorm = {};
  }
  m_zoneUnits.fragment = {AppendGapUnit(0, kRowScale).m_nIndex};
  ResetSearchEntries();
  m_stats.abortScan = false;
}

void QCROnedDecoderBase::ResetSearchEntries() {
  for (int entry = 0; entry < kSearchEntryCount; ++entry) m_search.entries[entry] = {.nEntry = entry};
  m_search.pendingUnit.fill(-1);
  m_search.mergedGuard.fill(-1);
  m_search.pendingMatches = {};
  m_search.mergedChars = {};
  // Forgotten here for every decoder: only the row-wise reader merges a middle guard, and its own reset would forget
  // it right after this one.
  m_search.mergedMiddleGuard = -1;
}

bool QCROnedDecoderBase::ApplyNonStandardFormat() {
  const auto* specification = FindFormatSpecificationFor(BF_NONSTANDARD_BARCODE);
  if (!specification) return false;
  const auto format = ParseStandardFormat(specification->standardFormat);
  const auto head = ParseModuleRatio(specification->headModuleRatio);
  const auto tail = ParseModuleRatio(specification->tailModuleRatio);
  if (!format || !head || !tail) return false;

  mBarcodeFormat = *format;
  m_nonStandard.allModuleDeviation = specification->allModuleDeviation;
  if (m_nonStandard.allModuleDeviation != 0) {
    if (!ApplyModuleDeviation()) return false;
    m_stats.flags = EstimateModuleWidths(true);
  }
  const std::string& subset = specification->code128Subset;
  // Nothing else writes the code set, and a decoder reads one specification of non-standard barcodes, so a name
  // outside "A" to "C" has no earlier value to keep and clears it.
  // Kept as the value of the start character (103 to 105) rather than 3 to 5: a matched head carries it as its
  // character value, as a matched start character does, and nothing else reads it.
  m_nonStandard.code128Subset = Code128StartValue(subset);
  // A start character of its own says nothing about the code set.
  if (*format == BF_CODE_128 && m_nonStandard.allModuleDeviation == 0 && !head->empty() && subset.empty()) return false;
  m_nonStandard.headModuleRatio = *head;
  m_nonStandard.tailModuleRatio = *tail;
  m_nonStandard.enabled = true;
  return true;
}

void QCROnedDecoderBase::BeginFormat(uint64_t format, uint64_t requested) {
  m_requestedFormats = requested;
  mBarcodeFormat = format;
  // Kept: the check characters and score factor start anew with every format read, the add-on's among them, where
  // they could last from construction; text building writes them before a result reads them, so no read differs.
  m_textVerdict = {};
  LoadPatternTables();
}

void QCROnedDecoderBase::LoadPatternTables() {
  if (!m_inputs.fragmentDecoder) return;
  m_zoneUnits.patternTables[0] = m_inputs.fragmentDecoder->GetPatternTable(false);
  if (HasFormat(kEanWithMiddleGuard)) m_zoneUnits.patternTables[1] = m_inputs.fragmentDecoder->GetPatternTable(true);
}

FormatSpecSpan QCROnedDecoderBase::FormatSpecifications() const {
  return m_inputs.formatSpecs.empty() && m_inputs.hints ? m_inputs.hints->formatSpecifications : m_inputs.formatSpecs;
}

const QCR_BarcodeFormatSpecification* QCROnedDecoderBase::FindFormatSpecification() const {
  return FindFormatSpecificationFor(mBarcodeFormat);
}

// Also serves as `FindFormatSpecificationByMask`: the first specification whose formats meet the mask.
const QCR_BarcodeFormatSpecification* QCROnedDecoderBase::FindFormatSpecificationFor(uint64_t mask) const {
  // Creators that give no list of their own (the decode unit among them) read with hints that carry the task's
  // specifications, so an empty list falls back to those here too, as for the current format.
  for (const auto* specification : FormatSpecifications()) {
    if (HasAnyFormat(specification->barcodeFormatIds, mask)) return specification;
  }
  return nullptr;
}

void QCROnedDecoderBase::SetFormat(uint64_t format) {
  mBarcodeFormat = format;
  for (const RowRef& row : m_rows.all) row->m_nFormat = format;
}

bool QCROnedDecoderBase::IsStopRequested() const { return m_inputs.hints && m_inputs.hints->stop.IsRaised(); }

// Kept: a decoder given no hints has no time budget to run out of and reads its zone to the end, as its stop flag is
// then clear too, rather than failing on the first check.
bool QCROnedDecoderBase::IsOutOfTime() const { return m_inputs.hints && IsNeedExiting(m_inputs.hints->timeoutChecker); }

const QVMatrix& QCROnedDecoderBase::RowImage() const {
  return m_rows.fromWidths && !m_inputs.widthImage.empty() ? m_inputs.widthImage : m_inputs.binaryImage;
}

const QCR_CodeArea* QCROnedDecoderBase::ResultArea() const {
  return m_rows.fromWidths && m_inputs.widthArea ? m_inputs.widthArea : m_inputs.area;
}

float QCROnedDecoderBase::AreaModuleSize() const { return m_inputs.area ? m_inputs.area->moduleSize : 0; }

OnedUnit& QCROnedDecoderBase::AppendUnit(OnedUnit unit) {
  unit.m_nIndex = static_cast<int>(m_zoneUnits.all.size());
  return m_zoneUnits.all.emplace_back(std::move(unit));
}

OnedUnit& QCROnedDecoderBase::AppendGapUnit(int first, int last) {
  OnedUnit& unit = m_zoneUnits.all.emplace_back();
  unit.m_nIndex = static_cast<int>(m_zoneUnits.all.size()) - 1;
  unit.m_nFirstRun = first;
  unit.m_nLastRun = last;
  return unit;
}

int QCROnedDecoderBase::GetUnitBoundary(const SearchEntry& entry, const QCROnedRowDecoder& row) const {
  // A default entry, one without a number, has no match on any row; every entry of the search has a number.
  const int unit = entry.nEntry < 0 ? -1 : row.m_nEntryMatch[entry.nEntry];
  if (unit == -1) return -1;
  return entry.GrowsForward() ? Unit(unit).m_nLastRun + 1 : Unit(unit).m_nFirstRun - 1;
}

std::optional<int> QCROnedDecoderBase::CheckRunWindow(RunDirection direction, const QCROnedRowDecoder& row, int start,
                                                      int count) const {
  // No caller reads the end of a window that does not fit, so none is given then. A window of one run never fits.
  const bool forward = direction == RunDirection::Forward;
  const int end = forward ? start + count - 1 : start - count + 1;
  const bool fits = count > 1 && (forward ? end <= row.m_nLastRun : end >= row.m_nFirstRun);
  return fits ? std::optional(end) : std::nullopt;
}

bool QCROnedDecoderBase::SearchMissingEndPatterns(QCROnedRowDecoder& /*row*/, const SearchEntry& /*startEntry*/,
                                                  const SearchEntry& /*stopEntry*/, GuardPair& /*found*/) {
  return false;
}

bool QCROnedDecoderBase::RefineFragmentUnits() { return false; }

bool QCROnedDecoderBase::IsFragmentShapeValid() {
  if (FragmentSize() < 3) return false;
  if (mBarcodeFormat == kAddOnFormats) {
    // Nothing marks the end of an add-on: it may end after two or five digits when they cover most of the row.
    constexpr int kMinAddOnEnd = 6000;
    const int digits = FragmentSize() - 2;
    if ((digits == 2 || digits == 5) && !FragmentUnit(digits + 1).IsMatched()) m_zoneUnits.fragment.pop_back();
    if (FragmentUnit(FragmentSize() - 1).m_nLastRun < kMinAddOnEnd) return false;
  }
  return std::ranges::all_of(m_zoneUnits.fragment, [this](int unit) { return Unit(unit).IsMatched(); });
}

}  // namespace quorvex::qcr
