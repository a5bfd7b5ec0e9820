// The text of symbologies that have one character per position and nothing to verify.
#include "symbology/oned/chosen_characters.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

// The first digit of a pair lies in the bars, the second in the spaces.
std::vector<int> InterleavedModuleCounts(const ChosenCharacters& chosen) {
  std::vector<int> counts(chosen.start->Modules().begin(), chosen.start->Modules().end());
  for (int i = 0; i + 1 < chosen.Count(); i += 2) {
    for (int element = 0; element < chosen.patterns[i]->m_nElementCount; ++element) {
      counts.push_back(chosen.patterns[i]->m_nModules[element]);
      counts.push_back(chosen.patterns[i + 1]->m_nModules[element]);
    }
  }
  counts.insert(counts.end(), chosen.stop->Modules().begin(), chosen.stop->Modules().end());
  return counts;
}

std::vector<int> WithNarrowSpaces(std::span<const int> bars) {
  std::vector<int> counts;
  for (const int bar : bars) {
    if (!counts.empty()) counts.push_back(1);
    counts.push_back(bar);
  }
  return counts;
}

// Each end unit adds all of its elements: the Matrix 2 of 5 stop has five, as its start does, and cut to three it
// would leave the symbol two elements short.
std::vector<int> ModuleCountsOf(const ChosenCharacters& chosen, uint64_t format) {
  if (format == BF_ITF) return InterleavedModuleCounts(chosen);
  if (format == BF_INDUSTRIAL_25) return WithNarrowSpaces(chosen.ModuleCounts(false));
  return chosen.ModuleCounts(HasAnyFormat(format, kDiscreteFormats));
}

}  // namespace

bool QCRIFragmentDecoder::IsFragmentComplete(const QCROnedDecoderBase& decoder) const {
  // An empty fragment has no ends to look at.
  return decoder.FragmentSize() > 0 && decoder.FragmentUnit(0).m_nKind == UnitKind::StartGuard &&
         decoder.FragmentUnit(decoder.FragmentSize() - 1).m_nKind == UnitKind::StopGuard;
}

void QCRIFragmentDecoder::PatternIndexToChar(OnedPattern& pattern) const {
  pattern.m_chChar = static_cast<char>('0' + pattern.m_nRow % 10);
}

bool QCRIFragmentDecoder::VerifyCheckDigit(QCROnedDecoderBase& /*decoder*/, const std::string& /*text*/) const {
  return true;
}

bool QCRIFragmentDecoder::BuildText(QCROnedDecoderBase& decoder, std::span<const int> choices,
                                    FragmentText& result) const {
  // Two early ends of our own, neither of which a caller can tell from the end of the build: a fragment without a
  // character between its end units has no average to take (it would divide by zero), and an empty text fails
  // whatever its check says. The module counts stay empty on each of them, as on a failed check.
  const auto chosen = ChosenCharacters::Choose(decoder, choices);
  if (!chosen) return false;
  result.text = chosen->Text();
  if (result.text.empty() || !VerifyCheckDigit(decoder, result.text)) return false;
  result.rawText = result.text;
  result.moduleCounts = ModuleCountsOf(*chosen, decoder.mBarcodeFormat);

  result.averageScore = chosen->AverageScore();
  // The guards of these two are too plain to vouch for anything.
  const int score = decoder.HasFormat(BF_ITF | BF_INDUSTRIAL_25)
                        ? MathUtils::trunc(0.2 * result.averageScore + 0.8 * chosen->MinScore())
                        : chosen->ScoreWithGuards();
  const double lowShare = static_cast<double>(chosen->CountBelow(ChosenCharacters::kLowScore)) / chosen->Count();
  result.score = MathUtils::trunc(score - lowShare * score * 0.5);
  return true;
}

}  // namespace quorvex::qcr
