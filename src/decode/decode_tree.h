#pragma once

#include <memory>
#include <string>

#include "platform/pipeline/parameter_tree.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// The tree of a decoding section: below each transformed grayscale image come the three barcode-image stages, then a
// node for each deblur mode. It also names the task's work modes, in the order in which they are tried.
std::unique_ptr<QVParameterTree> CreateDecodeBarcodeSectionTree(const QCR_BarcodeReaderTaskSetting& setting,
                                                                const std::string& targetName,
                                                                const std::string& taskName,
                                                                const QV_SectionBase& section);

}  // namespace quorvex::qcr
