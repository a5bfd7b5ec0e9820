#include <algorithm>

#include "codec/reed_solomon.h"
#include "symbology/postal/four_state_translation.h"

namespace quorvex::qcr {
namespace {

using AustraliaPostBars = std::span<const BarStateRecord>;

constexpr size_t kAustraliaPostFrameBars = 2;  // at either end
constexpr size_t kFormatBars = 4;
constexpr size_t kDeliveryPointBars = 16;
constexpr size_t kAustraliaPostBarsPerDigit = 2;
constexpr size_t kBarsPerSymbol = 3;
constexpr int kParitySymbols = 4;
constexpr size_t kParityBars = kParitySymbols * kBarsPerSymbol;

// The Australia Post tables N and C, by the bars read as a number in base four.
constexpr char kNoDigit = '-';
constexpr std::string_view kNTable = "012-345-678-9999";
constexpr std::string_view kCTable = "ABC DEF#GHIabcdeJKLfMNOgPQRhijklSTUmVWXnYZ0opqrs123t456u789vwxyz";
constexpr int kFillerPair = 15;

// The format control codes that Australia Post defines, each for symbols of one length: the standard customer,
// reply paid, routing and redirection barcodes have no customer information, customer barcodes 2 and 3 have 16 and
// 31 bars of it. Bars that pass the check by chance, as a window of a two-state symbol may, mostly name no format
// of their length; so do symbols with too many wrong bars that the parity "corrects" into other data: of 12,000
// drawn symbols of every length with three to six bars changed at random, 123 read as a wrong text without this
// test and 81 with it, and the 3,830 right ones stay right. An intact symbol always names the format of its length.
struct FormatControlCode {
  std::string_view digits;
  size_t barCount;
};
constexpr FormatControlCode kFormatControlCodes[] = {{"11", 37}, {"45", 37}, {"87", 37},
                                                     {"92", 37}, {"59", 52}, {"62", 67}};

bool IsFormatOfLength(std::string_view digits, size_t barCount) {
  return std::ranges::any_of(kFormatControlCodes, [&](const FormatControlCode& code) {
    return code.digits == digits && code.barCount == barCount;
  });
}

int BarValue(AustraliaPostBars bars) {
  int value = 0;
  for (const BarStateRecord& bar : bars) value = value * 4 + static_cast<int>(bar.state);
  return value;
}

bool CorrectErrors(std::span<BarStateRecord> bars) {
  std::vector<int> symbols;
  for (size_t i = 0; i < bars.size(); i += kBarsPerSymbol) symbols.push_back(BarValue(bars.subspan(i, kBarsPerSymbol)));
  if (!codec::ReedSolomonDecoder(codec::GenericGF::AustraliaPost()).decode(symbols, kParitySymbols)) return false;
  for (size_t i = 0; i < bars.size(); ++i) {
    const size_t shift = 2 * (kBarsPerSymbol - 1 - i % kBarsPerSymbol);
    bars[i].state = static_cast<BarState>(symbols[i / kBarsPerSymbol] >> shift & 3);
  }
  return true;
}

// Appends one character of `table` for every whole group of bars.
bool AppendCharacters(AustraliaPostBars bars, size_t groupSize, std::string_view table,
                      PostalTranslation& translation) {
  for (; bars.size() >= groupSize; bars = bars.subspan(groupSize)) {
    const char character = table[BarValue(bars.first(groupSize))];
    if (character == kNoDigit) return false;
    translation.text += character;
    translation.scores.push_back(MeanScore(bars.first(groupSize)));
  }
  return true;
}

bool AppendCustomerInformation(AustraliaPostBars bars, std::string_view encodingTable, PostalTranslation& translation) {
  if (encodingTable.starts_with('C')) return AppendCharacters(bars, kBarsPerSymbol, kCTable, translation);
  if (!encodingTable.starts_with('N')) return true;

  // Customer information shorter than its field is filled up with trackers. A digit never has two trackers (a nine
  // is a tracker and a full bar), so pairs of filler bars after the data would only add nines it does not hold.
  bars = bars.first(bars.size() - bars.size() % kAustraliaPostBarsPerDigit);
  while (!bars.empty() && BarValue(bars.last(kAustraliaPostBarsPerDigit)) == kFillerPair) {
    bars = bars.first(bars.size() - kAustraliaPostBarsPerDigit);
  }
  return AppendCharacters(bars, kAustraliaPostBarsPerDigit, kNTable, translation);
}

void AppendParityValues(AustraliaPostBars bars, PostalTranslation& translation) {
  for (size_t i = 0; i < bars.size(); i += kBarsPerSymbol) {
    const AustraliaPostBars symbol = bars.subspan(i, kBarsPerSymbol);
    const int value = BarValue(symbol);
    translation.text += {i == 0 ? ',' : ' ', static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
    translation.scores.push_back(MeanScore(symbol));
  }
}

}  // namespace

std::optional<PostalTranslation> TranslateAustraliaPost(std::span<BarStateRecord> bars,
                                                        std::string_view encodingTable) {
  if (!IsAustraliaPostBarCount(bars.size())) return std::nullopt;
  const auto data = bars.subspan(kAustraliaPostFrameBars, bars.size() - 2 * kAustraliaPostFrameBars);
  if (!CorrectErrors(data)) return std::nullopt;

  constexpr size_t kCustomerStart = kFormatBars + kDeliveryPointBars;
  PostalTranslation translation;
  if (!AppendCharacters(data.first(kFormatBars), kAustraliaPostBarsPerDigit, kNTable, translation) ||
      !IsFormatOfLength(translation.text, bars.size())) {
    return std::nullopt;
  }
  translation.text += ',';
  if (!AppendCharacters(data.subspan(kFormatBars, kDeliveryPointBars), kAustraliaPostBarsPerDigit, kNTable,
                        translation) ||
      !AppendCustomerInformation(data.subspan(kCustomerStart, data.size() - kCustomerStart - kParityBars),
                                 encodingTable, translation)) {
    return std::nullopt;
  }
  AppendParityValues(data.last(kParityBars), translation);
  return translation;
}

}  // namespace quorvex::qcr
