#include "decode/located_barcode_decoder.h"

#include "decode/deblur_modes.h"
#include "decode/format_check.h"

namespace quorvex::qcr {
namespace {

using LocatedBarcodeDecoderCandidate = QCRDecodeResultAndTransformMat;

constexpr int kLocatedBarcodeDecoderMinConfidenceToStop = 31;

bool IsFastScanned(const LocalizedBarcodeObject& located) { return located.localizationMode == LM_ONED_FAST_SCAN; }

bool ServesBarcode(const PN_DeblurModes& node, bool isFirstNode, const LocalizedBarcodeObject& located) {
  // A direct-part-marked area brings the images that it is read in; like a scanned one it has a single attempt,
  // which the node of the direct scan makes, and no node's own image matters to it.
  const bool hasMarkImages = !located.markBinaryImage.empty();
  const bool isItsKind = IsFastScanned(located)
                             ? isFirstNode != located.scanRuns.empty()
                             : node.GetSetting().servesDirectScan == (located.decodeAtOnce || hasMarkImages);
  if (!isItsKind || hasMarkImages) return isItsKind;
  // The decoders need the image on which the barcode is dark.
  using enum GrayscaleTransformationMode;
  const GrayscaleTransformationMode needed =
      located.grayscaleMode == (located.inverted ? Inverted : Original) ? Original : Inverted;
  return node.FindUpstreamNode<PN_TransformedGrayscaleImage>()->GetGrayTransformationMode() == needed;
}

// A fast-scan area keeps one candidate: the later one, unless the earlier is far better. True when that is final.
bool AddFastScanCandidate(std::vector<LocatedBarcodeDecoderCandidate>& candidates,
                          const LocatedBarcodeDecoderCandidate& candidate, const LocalizedBarcodeObject& located) {
  constexpr int kMargin = 30;
  constexpr int kMinRowConfidenceToStop = 56;
  constexpr int kMinModuleSizeToStop = 2;
  const int confidence = candidate.result->GetConfidence();
  if (candidates.empty() || candidates.front().result->GetConfidence() <= confidence + kMargin)
    candidates = {candidate};
  // Not asked which node read it: while the area has rows, only the first node serves it, so a reading of its rows
  // always comes from that node.
  return !located.scanRuns.empty() && confidence >= kMinRowConfidenceToStop &&
         located.GetModuleSize() >= kMinModuleSizeToStop;
}

}  // namespace

bool AddNodeCandidate(std::vector<LocatedBarcodeDecoderCandidate>& candidates,
                      const LocatedBarcodeDecoderCandidate& candidate, const LocalizedBarcodeObject& located) {
  if (IsFastScanned(located)) return AddFastScanCandidate(candidates, candidate, located);
  candidates.push_back(candidate);
  return candidate.result->GetConfidence() >= kLocatedBarcodeDecoderMinConfidenceToStop;
}

std::optional<LocatedBarcodeDecoderCandidate> LocatedBarcodeDecoder::DecodeLocalizedBarcode(
    const QVRef<LocalizedBarcodeObject>& located) const {
  return DecodeWithNodes(located, m_view.GetNodes<PN_DeblurModes>());
}

std::optional<LocatedBarcodeDecoderCandidate> LocatedBarcodeDecoder::DecodeWithWholeTree(
    const QVRef<LocalizedBarcodeObject>& located) const {
  std::optional<LocatedBarcodeDecoderCandidate> chosen =
      DecodeWithNodes(located, m_view.GetTree().GetNodes<PN_DeblurModes>());
  // Removed from the whole tree, not only from this work mode's view: the nodes of the other work modes computed data
  // for the area too, and nothing asks for them again, so they would only hold memory until the section's output.
  m_view.GetTree().RemoveData(*located);
  return chosen;
}

std::optional<LocatedBarcodeDecoderCandidate> LocatedBarcodeDecoder::DecodeWithNodes(
    const QVRef<LocalizedBarcodeObject>& located, const std::vector<const PN_DeblurModes*>& nodes) const {
  if (!SelectFormatsBySizeRanges(m_setting.GetFormatSpecifications(), *located, m_setting.GetBarcodeFormatIds()))
    return std::nullopt;
  // No hash ids or names are taken up front: the nodes find the barcode's data by the barcode itself, so neither the
  // tree's name (`GetTreeName`) nor its root node (`GetRootNode`) is asked for.
  // The images that localisation made are not handed to the nodes here: the colour, scaled, grayscale and transformed
  // images are shared through the source image's store by step and setting, so a node finds the one that localisation
  // or an earlier decode made at the scale that it asks for. A neighbour's images of another scale are not taken
  // over: a node decodes at the scale that its own setting gives, so the upstream nodes' settings are not compared with
  // a neighbour's (`PN_ColourImageAfterScaling::GetImageScaleSetting`, `PN_GrayscaleImage::GetColourConvertSetting`).
  // So no node cache is filled in advance (`FillDataIntoNodeCache`): ParameterNodeBase::GetDataBase finds or makes the
  // data, and the scale setting's `GetScaleType` and `GetEdgeLengthThreshold` are read only where the scaled image is
  // made.
  std::vector<LocatedBarcodeDecoderCandidate> candidates;
  // The tree's first node is the one of the direct scan, whatever work mode is running. It alone reads the rows of a
  // fast scan: the first node of a later work mode would read the same rows again, since a node whose area has rows
  // reads them and nothing else.
  const PN_DeblurModes* first = nullptr;
  if (IsFastScanned(*located)) {
    const std::vector<const PN_DeblurModes*> all = m_view.GetTree().GetNodes<PN_DeblurModes>();
    if (!all.empty()) first = all.front();
  }
  for (const PN_DeblurModes* node : nodes) {
    if (!ServesBarcode(*node, node == first, *located)) continue;
    // A node always makes a processor for the barcode, so there is no case of a missing one.
    const QVRef<DP_DeblurModes> processor = node->GetData(located);
    // A time-out is recorded on the source image, where the section finds it; nothing is chosen then. The image keeps
    // the status alone, not the names of the node that met it (nor its section's,
    // `QVParameterTree::GetSectionTypeName`): no output carries them.
    if (processor->IsNeedExiting()) return std::nullopt;
    // The node always decodes: no receiver of the deblur stage can ask for its input alone, so the computation is not
    // told what its receivers want. Its receivers are shown the reading as the computation ends, before the time is
    // polled again below: a reading that was made in full is delivered even when the time ran out while it was made.
    const QVRef<DecodeBarcodeObject>& barcode = processor->GetEntityData();
    if (processor->IsNeedExiting()) return std::nullopt;

    if (!barcode) {
      // Every mode that is tried has to read a fast-scan area.
      if (IsFastScanned(*located)) return std::nullopt;
      continue;
    }
    if (AddNodeCandidate(candidates, {barcode, processor->GetTransformMatToSection()}, *located)) break;
  }
  return SelectFinalDecodeResult(std::move(candidates), located->format);
}

}  // namespace quorvex::qcr
