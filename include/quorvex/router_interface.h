#pragma once

// The C functions through which a task router, which is built on the same platform layer, drives barcode tasks.
// Applications use CBarcodeReader instead. A new object comes without a reference: put it into a QVRef.

#include <cstdint>
#include <string>
#include <vector>

#include "quorvex/export.h"

namespace quorvex {

class CRegionObjectElement;
class QCR_BarcodeReaderTaskSetting;
class QPWItemBase;
class QV_CommonTaskObject;
class QV_QPWParameter;
class QVIntermediateResult;
class QVReferenceFilter;
class QVRegionObject;
struct QVTargetTaskSetting;
class ResultImpBase;
template <class T>
class QVRef;

extern "C" {

QUORVEX_API const char* QCR_GetVersion();
QUORVEX_API const char* QV_GetLibVersion();
// Always null: QC_GetErrorString has the texts of all statuses.
QUORVEX_API const char* QCR_GetErrorString(int status);
// Bit 1 of the mode allows debug images, bit 2 text.
QUORVEX_API void QCR_SetLog(int mode, int level);

// Reads the barcode settings that a template of the parsed file needs; "*" stands for all templates.
QUORVEX_API int QCR_CreateParameters(QV_QPWParameter* parameters, const char* templateName, char* errorMessage,
                                     int errorMessageSize);
// Lends the task's setting. `errorCode` is written only on failure, and its value is returned either way.
QUORVEX_API int QCR_ReadTaskSetting(const QV_QPWParameter* parameters, const QVTargetTaskSetting* task, int* errorCode,
                                    QCR_BarcodeReaderTaskSetting** setting);
// The formats that any task of the template reads.
QUORVEX_API uint64_t QCR_GetContainBarcodeFormats(const QV_QPWParameter* parameters, const char* templateName);
// 1 when a task of the template asks for direct part marks.
QUORVEX_API int QCR_ContainDPM(const QV_QPWParameter* parameters, const char* templateName);

// A new task object. It is given as the platform's task-object base, which is what a router drives: the barcode task's
// own class is internal to the library.
QUORVEX_API QV_CommonTaskObject* QCR_CreateTaskAlgEntity();
// Teaches the filter to judge decoded barcodes.
QUORVEX_API void QCR_CreateTargetRoiDefConditionFilter(QVReferenceFilter* filter);

// A new CBarcodeResultItem; null for a region that is no decoded barcode.
QUORVEX_API QPWItemBase* QCR_CreateBarcodeResultItem(const QVRegionObject* region);
// A new CDecodedBarcodesResult about the same image as `source`. `items` may be null.
QUORVEX_API ResultImpBase* QCR_CreateDecodedBarcodesResult(const std::vector<QVRef<QPWItemBase>>* items,
                                                           const ResultImpBase* source);
// The region object behind an element.
QUORVEX_API QVRegionObject* QCR_ConvertElement(CRegionObjectElement* element);
// Adds one unit for each image that the results of a section lie in.
QUORVEX_API void QCR_CreateIntermediateResultUnits(QVIntermediateResult* target,
                                                   const std::vector<QVRef<QVRegionObject>>& results,
                                                   const QVRegionObject* region, const std::string& sectionHashId);

// A diagnostic: lists the widths of the bars and spaces on the middle row of a black-and-white image as "3, 1, 2, ",
// without the two margins. `count` receives the number of runs less two, or 0 for a file that cannot be read. `text`
// must hold 3 characters for each pixel of the image's width, and one more: nothing is written beyond that.
QUORVEX_API void ScanStdOnedBarcodeModuleSizeVals(const char* imagePath, char* text, int* count);
// The same into a buffer of `textSize` characters, which receives as many whole entries as fit and a null; `count`
// is the number of runs less two as above, also when some entries did not fit. The function above takes no size, so a
// caller that cannot size its buffer by the image's width has this one, which cannot write past the buffer.
QUORVEX_API void ScanStdOnedBarcodeModuleSizeValsInBuffer(const char* imagePath, char* text, int textSize, int* count);

}  // extern "C"
}  // namespace quorvex
