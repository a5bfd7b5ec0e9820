#include "decode/unit_results.h"

#include <algorithm>
#include <utility>

#include "codec/symbol_constants.h"
#include "codemodel/decoded_barcode.h"

namespace quorvex::qcr {
namespace {

using ResultRef = QVRef<codec::Result>;

bool IsEanUpc(const ResultRef& result) { return (result->format & kEanUpcFormats) != 0; }
bool CarriesAddOn(const ResultRef& result) { return IsEanUpc(result) && result->extraResults.size() == 2; }

bool IsAddOn(const ResultRef& result) { return IsLoneAddOn(result->format, result->text); }

void SetJoinedText(codec::Result& result, std::string text) {
  result.text = std::move(text);
  result.rawBytes = BytesOfTextWithAddOn(result.text);
}

// The add-on that was read on its own is the more confident reading, so its digits count. The main part was read as
// EAN-13; where the symbol is reported as UPC-A, its text lacks that reading's leading 0, and so may begin with a 0 of
// its own.
void ReplaceAddOn(codec::Result& main, const codec::Result& addOn) {
  const std::string& read = main.extraResults[0]->text;
  const bool isUpcA = read.starts_with('0') && !main.text.starts_with(read);
  SetJoinedText(main, (isUpcA ? read.substr(1) : read) + "-" + addOn.text);
  main.extraResults[1]->text = addOn.text;
  main.extraResults[1]->rawBytes.assign(addOn.text.begin(), addOn.text.end());
}

// Nothing when the add-on lies within the main symbol, and so is a misreading of its bars.
std::optional<int> JoinAddOn(codec::Result& main, const ResultRef& addOn) {
  // The add-on is not carried from its unit's frame into the main one's: every unit of a mode has the mode's one
  // transform, so that carry would change nothing.
  const BarcodeResultCommonInfo mainPlace(nullptr, main), addOnPlace(nullptr, *addOn);
  if (HoldsCentreOf(mainPlace, addOnPlace)) return std::nullopt;
  main.extraResults = {MakeRef<codec::Result>(main), addOn};
  SetJoinedText(main, main.text + "-" + addOn->text);
  main.width += kAddOnGapModules * main.moduleSize + addOn->width;
  return MathUtils::trunc(mainPlace.GetEdge(1).CalcAbsDistanceToPoint(addOnPlace.GetEdge(1).GetMidPoint()));
}

}  // namespace

void PreferUpcA(codec::Result& result, uint64_t formats) {
  if (result.format != BF_EAN_13 || !(formats & BF_UPC_A) || !result.text.starts_with('0')) return;
  result.format = BF_UPC_A;
  result.text.erase(0, 1);
  result.rawBytes.assign(result.text.begin(), result.text.end());
  // The '-' that joins an add-on to the text is no byte of either symbol. Every '-' is dropped, whatever the length of
  // the text: a text of digits holds no other, so this is the same as dropping the first of a text with an add-on.
  std::erase(result.rawBytes, '-');
}

// A result carries neither the bin index nor the record index of the unit that read it: nothing reads them later.
// The list holds the readings alone, not records of a reading with its image and the section's transform: every unit
// of a mode reads the same image under the same transform, so the caller keeps those two once, beside the list.
// Whether the last unit that read is doubtful is not handed out here: the mode reads it from the units themselves
// when it decides whether the reading settles the barcode.
ResultList CollectUnitResults(std::span<const MultiThreadUnit> units, uint64_t formats) {
  ResultList results;
  for (const MultiThreadUnit& unit : units) {
    if (unit.result) PreferUpcA(*results.emplace_back(unit.result), formats);
  }
  return results;
}

ChosenResult ChooseUnitResult(ResultList results) {
  constexpr int kMinAddOnConfidence = 51;
  if (results.empty()) return {};
  // Of equally confident readings a lone add-on comes last, so that only a surer one replaces the add-on that was read
  // beside its main symbol.
  std::ranges::stable_sort(results, std::greater(),
                           [](const ResultRef& result) { return std::pair(result->confidence, !IsAddOn(result)); });

  ResultRef main, addOn;
  for (const ResultRef& result : results) {
    if (CarriesAddOn(result)) {
      if (addOn) ReplaceAddOn(*result, *addOn);
      const auto isWhole = [](const ResultRef& other) {
        return !IsAddOn(other) && (!IsEanUpc(other) || other->extraResults.size() >= 2);
      };
      const auto whole = std::ranges::find_if(results, isWhole);
      return {whole != results.end() ? *whole : result};
    }
    if (main && addOn) continue;
    if (IsAddOn(result) && result->confidence >= kMinAddOnConfidence) addOn = result;
    if (IsEanUpc(result)) main = result;
  }
  // A joined main symbol is handed back itself rather than moved to the head of the list: only the chosen reading is
  // stored, and the list ends here.
  const std::optional<int> distance = main && addOn ? JoinAddOn(*main, addOn) : std::nullopt;
  return distance ? ChosenResult{main, *distance} : ChosenResult{results.front()};
}

}  // namespace quorvex::qcr
