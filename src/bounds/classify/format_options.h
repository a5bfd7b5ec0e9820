#pragma once

namespace quorvex {
class QCR_BarcodeReaderTaskSetting;
}

// What classification and bound detection ask of a task's settings. Without a task setting every answer is no.
namespace quorvex::qcr {

bool IsDataMatrixDeformationEnabled(const QCR_BarcodeReaderTaskSetting* task);
bool IsComplementEnabled(const QCR_BarcodeReaderTaskSetting* task);
bool IsDataMatrixEcc000To140Enabled(const QCR_BarcodeReaderTaskSetting* task);
bool IsQRCodeModel1Enabled(const QCR_BarcodeReaderTaskSetting* task);
bool IsAnyAddOnEnabled(const QCR_BarcodeReaderTaskSetting* task);

}  // namespace quorvex::qcr
