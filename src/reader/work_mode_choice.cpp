#include "reader/work_mode_choice.h"

#include <algorithm>

#include "codemodel/work_modes.h"

namespace quorvex::qcr {

std::vector<std::string> ChooseWorkModes(const LocalizedBarcodeObject& barcode, std::vector<std::string> modes,
                                         bool hasDefaultModes) {
  using namespace work_mode;
  // Areas handed on with their scan rows, or with the images that their marks were found in, have one attempt.
  if (barcode.decodeAtOnce || !barcode.markBinaryImage.empty()) {
    modes.resize(std::min<size_t>(modes.size(), 1));
    return modes;
  }

  // An area that a localization model let pass without confirming it is worth one plain binarisation only.
  if (barcode.neuralVerdict == NeuralVerdict::AcceptedUnconfirmed) {
    if (hasDefaultModes) return {kDirectBinarization};
    const auto plain = std::ranges::find_if(
        modes, [](const std::string& mode) { return mode == kDirectBinarization || mode == kThresholdBinarization; });
    return plain == modes.end() ? std::vector<std::string>{} : std::vector<std::string>{*plain};
  }

  // A repeat has been through all modes before; only those are left that depend on its exact edges or its image.
  // Both repeat statuses ask for deep analysis, and only a repeat on another image for the location's binarisation,
  // so the status is compared rather than tested bit by bit.
  const auto deepAnalysis = std::ranges::find(modes, kDeepAnalysis);
  if (barcode.repeatStatus != RepeatStatus::First) {
    std::vector<std::string> chosen;
    if (!hasDefaultModes && barcode.repeatStatus == RepeatStatus::OnOtherImage &&
        std::ranges::find(modes, kBasedOnLocBin) != modes.end()) {
      chosen.push_back(kBasedOnLocBin);
    }
    if (hasDefaultModes || deepAnalysis != modes.end()) chosen.push_back(kDeepAnalysis);
    return chosen;
  }

  // Deep analysis of PDF417 is slow, so everything but the network goes first.
  if (barcode.format.Is(family::kPdf417) && deepAnalysis != modes.end()) {
    std::rotate(deepAnalysis, deepAnalysis + 1, modes.end() - (modes.back() == kDnnDeblur ? 1 : 0));
  }
  return modes;
}

}  // namespace quorvex::qcr
