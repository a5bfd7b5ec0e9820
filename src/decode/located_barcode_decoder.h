#pragma once

#include <optional>
#include <vector>

#include "codemodel/located_barcode.h"
#include "decode/candidate_selection.h"
#include "platform/pipeline/parameter_tree.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

class PN_DeblurModes;

// Adds a deblur-mode node's reading of a located barcode to the candidates; true when no later node needs to run.
bool AddNodeCandidate(std::vector<QCRDecodeResultAndTransformMat>& candidates,
                      const QCRDecodeResultAndTransformMat& candidate, const LocalizedBarcodeObject& located);

// Runs the deblur-mode nodes of a decoding tree on located barcodes. Both arguments must outlive it.
class LocatedBarcodeDecoder {
 public:
  LocatedBarcodeDecoder(const QCR_BarcodeReaderTaskSetting& setting, const QVParameterTreeView& view)
      : m_setting(setting), m_view(view) {}

  const QCR_BarcodeReaderTaskSetting& GetTaskSetting() const { return m_setting; }
  const std::string& GetWorkMode() const { return m_view.GetWorkMode(); }

  // Tries the nodes of the current work mode. The barcode's images stay in the nodes for its later work modes.
  std::optional<QCRDecodeResultAndTransformMat> DecodeLocalizedBarcode(
      const QVRef<LocalizedBarcodeObject>& located) const;
  // Tries the nodes of all work modes and keeps nothing: for areas that decoding itself has found.
  std::optional<QCRDecodeResultAndTransformMat> DecodeWithWholeTree(const QVRef<LocalizedBarcodeObject>& located) const;

 private:
  std::optional<QCRDecodeResultAndTransformMat> DecodeWithNodes(const QVRef<LocalizedBarcodeObject>& located,
                                                                const std::vector<const PN_DeblurModes*>& nodes) const;

  const QCR_BarcodeReaderTaskSetting& m_setting;
  const QVParameterTreeView& m_view;
};

}  // namespace quorvex::qcr
