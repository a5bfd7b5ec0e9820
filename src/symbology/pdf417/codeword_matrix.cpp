#include "symbology/pdf417/codeword_matrix.h"

#include <algorithm>
#include <bit>

#include "symbology/pdf417/ambiguous_search.h"
#include "symbology/pdf417/bit_stream_parser.h"
#include "symbology/pdf417/row_indicators.h"
#include "symbology/pdf417/row_numbers.h"

namespace quorvex::codec::pdf417 {
namespace {

constexpr int kMinCodewords = 4;
// The largest symbol holds 928 codewords, check words included; a lower bound would refuse the largest symbols.
constexpr int kMaxCodewords = 928;
constexpr int kMaxCheckWords = 512;

// The first codeword of PDF417 counts the data codewords, which the symbol's size implies as well. The size wins unless
// the cell was read clearly.
bool CheckLengthDescriptor(BarcodeValue& cell, int impliedCount) {
  constexpr int kClearMajority = 60;
  const auto offered = cell.getValue();
  if (offered.empty()) {
    if (impliedCount < 1 || impliedCount > kMaxCodewords) return false;
    cell.setValue({-1, -1}, impliedCount, 0);
  } else if (const int read = offered.front()->value;
             read != impliedCount && cell.getConfidence(read) <= kClearMajority) {
    cell.replaceValue(read, impliedCount);
  }
  return true;
}

struct Election {
  CodewordList codewords;
  std::vector<int> erasures;
  std::vector<AmbiguousCell> ambiguous;  // The closest runner-up first.
};

// The list starts empty, so a cell without votes is always an erasure; only the length descriptor is not, which the
// size of the symbol fills in.
std::optional<Election> ElectCodewords(const BarcodeMatrix& votes, const DetectionResult& detection,
                                       const StopCondition& stop) {
  Election election;
  for (const auto& row : votes) {
    if (stop.isStopped()) return std::nullopt;
    for (int column = 1; column <= detection.columnCount(); ++column) {
      if (column == detection.centreColumn) continue;
      const int position = static_cast<int>(election.codewords.size());
      const auto offered = row[column].getValue();
      election.codewords.push_back(offered.empty() ? CodewordEntry{}
                                                   : CodewordEntry{offered[0]->value, offered[0]->pattern});
      const bool isDescriptor = position == 0 && detection.kind == SymbolKind::Pdf417;
      if (offered.empty() && !isDescriptor) election.erasures.push_back(position);
      if (offered.size() < 2) continue;
      AmbiguousCell& cell = election.ambiguous.emplace_back(AmbiguousCell{position, {}, offered[1]->count});
      std::ranges::transform(offered, std::back_inserter(cell.values), &BarcodeValue::Votes::value);
    }
  }
  std::ranges::stable_sort(election.ambiguous, std::greater{}, &AmbiguousCell::runnerUpVotes);
  return election;
}

std::optional<int> correctErrors(CodewordList& codewords, std::span<const int> erasures,
                                 const SymbolParameters& symbol) {
  constexpr int kErasuresBeyondHalf = 3;
  if (std::ssize(erasures) > symbol.checkWordCount / 2 + kErasuresBeyondHalf ||
      symbol.checkWordCount > kMaxCheckWords) {
    return std::nullopt;
  }
  return ErrorCorrection(symbol.kind).decode(codewords, symbol.checkWordCount, erasures);
}

// The median row number of the first indicators that the range yields.
template <typename Iterator>
int TypicalRowAtEnd(Iterator first, Iterator last) {
  constexpr size_t kMinSamples = 5;
  std::vector<int> rows(std::max(static_cast<size_t>(last - first) / 10, kMinSamples));
  for (size_t found = 0; first != last && found < rows.size(); ++first) {
    if (first->isDecoded()) rows[found++] = first->rowNumber;
  }
  std::ranges::sort(rows);
  return rows[rows.size() / 2];
}

}  // namespace

bool AreRowsReversed(const DetectionResult& detection) {
  if (detection.columns.empty()) return false;
  const auto& left = detection.columns.front().codewords;
  const auto& indicators = left.empty() ? detection.columns.back().codewords : left;
  if (indicators.empty()) return false;
  return TypicalRowAtEnd(indicators.rbegin(), indicators.rend()) <
         TypicalRowAtEnd(indicators.begin(), indicators.end());
}

BarcodeMatrix createBarcodeMatrix(DetectionResult& detection, const StopCondition& stop) {
  const int rows = detection.rowCount;
  BarcodeMatrix votes(rows, std::vector<BarcodeValue>(detection.columns.size()));
  AdjustRowNumbers(detection, stop);
  if (detection.kind == SymbolKind::Pdf417) {
    fillIndicatorRowNumbers(detection.columns.front(), detection.columns.back(), rows);
  }

  const BoundingBox& box = detection.boundingBox;
  const int rowHeight = detection.rowHeight > 0 ? detection.rowHeight : (box.maxY - box.minY) / rows;
  for (size_t column = 0; column < detection.columns.size() && !stop.isStopped(); ++column) {
    // The votes cast so far in the column, plus one: with a row height every reading votes, so this is its place.
    int vote = 1;
    for (const Codeword& codeword : detection.columns[column].codewords) {
      const bool isNumbered = codeword.hasRowNumber() && codeword.rowNumber < rows;
      if (!isNumbered && rowHeight <= 0) continue;
      // A long column looks for a stop request before every third vote.
      if (vote % 3 == 0 && stop.isStopped()) return votes;
      const QVPoint position{codeword.startX, codeword.imageRow};
      if (isNumbered) {
        votes[codeword.rowNumber][column].setValue(position, codeword.value, codeword.pattern);
      } else {
        // It cannot win, but lowers the confidence in the cell where it probably belongs.
        votes[std::min(vote / rowHeight, rows - 1)][column].setValue(position, codeword.pattern, -1);
      }
      ++vote;
    }
  }
  return votes;
}

std::optional<DecoderResult> decodeCodewords(CodewordList& codewords, std::span<const int> erasures,
                                             const SymbolParameters& symbol) {
  const int count = static_cast<int>(codewords.size());
  const int dataCount = count - symbol.checkWordCount;
  // Too short a list, or one of check words alone, fails before it is corrected: the correction could not make it
  // readable, and with no data codeword its check words would be parsed as the message.
  if (count < kMinCodewords || dataCount < 1) return std::nullopt;
  const auto errors = correctErrors(codewords, erasures, symbol);
  if (!errors) return std::nullopt;

  int messageCount = dataCount;
  if (symbol.kind == SymbolKind::Pdf417) {
    if (codewords[0].value > count) return std::nullopt;
    if (codewords[0].value == 0) codewords[0] = {dataCount, 0};
    messageCount = codewords[0].value;
  }
  std::vector<int> values(messageCount);
  std::ranges::transform(std::span(codewords).first(messageCount), values.begin(), &CodewordEntry::value);

  // PDF417 keeps 2 << level check words.
  const int ecLevel = symbol.kind == SymbolKind::Pdf417
                          ? std::bit_width(static_cast<unsigned>(symbol.checkWordCount)) - 2
                          : symbol.checkWordCount;
  auto result = DecodedBitStreamParser::decode(values, symbol.kind, symbol.composite, ecLevel);
  if (!result) return std::nullopt;
  result->codewordCount = count;
  result->dataCodewordCount = dataCount;
  result->errorsCorrected = *errors;
  result->erasures = static_cast<int>(erasures.size());
  return result;
}

std::optional<DecodedSymbol> DecodeCodewordMatrix(DetectionResult& detection, const StopCondition& stop) {
  BarcodeMatrix votes = createBarcodeMatrix(detection, stop);
  return DecodeVoteMatrix(votes, detection, stop);
}

std::optional<DecodedSymbol> DecodeVoteMatrix(BarcodeMatrix& votes, const DetectionResult& detection,
                                              const StopCondition& stop, LengthDescriptor descriptor) {
  constexpr int kCheckWordsKeptForDetection = 2;
  const bool isPdf417 = detection.kind == SymbolKind::Pdf417;
  const int count = detection.rowCount * detection.dataColumnCount();
  const int dataCount = count - detection.checkWordCount;
  const bool fitsLayout =
      std::ssize(votes) == detection.rowCount && std::ranges::all_of(votes, [&](const std::vector<BarcodeValue>& row) {
        return std::ssize(row) == std::ssize(detection.columns);
      });
  if (count < 1 || !fitsLayout) return std::nullopt;
  if (isPdf417 && descriptor == LengthDescriptor::CheckedAgainstLayout &&
      !CheckLengthDescriptor(votes[0][1], dataCount)) {
    return std::nullopt;
  }
  if (isPdf417 && stop.isStoppedOrLate()) return std::nullopt;
  auto elected = ElectCodewords(votes, detection, isPdf417 ? stop : StopCondition{});
  if (!elected) return std::nullopt;
  Election& election = *elected;
  if (isPdf417 && election.codewords[0].value == 0) election.codewords[0].value = std::max(dataCount, 0);
  if (count > kMaxCodewords || std::ssize(election.erasures) > detection.checkWordCount - kCheckWordsKeptForDetection) {
    return std::nullopt;
  }

  std::optional<DecoderResult> message;
  const auto attempt = [&] {
    message = decodeCodewords(election.codewords, election.erasures,
                              {detection.kind, detection.checkWordCount, detection.composite});
    return message.has_value();
  };
  // A MicroPDF417 is too small for its search to be worth interrupting.
  if (!SearchAmbiguousCodewords(election.codewords, election.ambiguous, isPdf417 ? stop : StopCondition{}, attempt)) {
    return std::nullopt;
  }
  return DecodedSymbol{std::move(*message), std::move(election.codewords), std::move(votes)};
}

}  // namespace quorvex::codec::pdf417
