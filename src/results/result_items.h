#pragma once

#include "codemodel/decoded_barcode.h"
#include "platform/pipeline/result_base.h"
#include "quorvex/result_items.h"

namespace quorvex::qcr {

// A copy of a decoded barcode, mapped into the original image.
class BarcodeResultItemImp final : public CBarcodeResultItem, public QPWItemBase {
 public:
  // Made from the library's own decoded barcode, whose record is copied whole, rather than field by field through
  // the exported element: every element that reaches here is one of ours.
  explicit BarcodeResultItemImp(const BarcodeResultCommonInfo& barcode);

  const BarcodeResultData& GetData() const { return m_data; }
  // A copy; a format that has details gets default ones where this item has none.
  QVRef<BarcodeResultItemImp> CloneItem() const;

  CapturedResultItemType GetItemType() const override { return CRIT_BARCODE; }
  const CCapturedResultItem* GetReferencedItem() const override;
  const char* GetFirstItemText() const override { return targetROIDefName.c_str(); }
  const char* GetSecondItemText() const override { return taskName.c_str(); }
  CCapturedResultItem* Retain() override;
  void Release() override { release(); }
  CCapturedResultItem* Clone() const override { return CloneItem()->Retain(); }

  uint64_t GetFormat() const override { return m_data.format; }
  const char* GetFormatString() const override { return m_data.formatName; }
  const char* GetText() const override { return m_data.text.c_str(); }
  const unsigned char* GetBytes() const override { return m_data.GetBytes(); }
  int GetBytesLength() const override { return static_cast<int>(m_data.bytes.size()); }
  CQuadrilateral GetLocation() const override { return m_location; }
  int GetConfidence() const override { return m_data.confidence; }
  int GetAngle() const override { return m_angle; }
  int GetModuleSize() const override { return m_data.moduleSize; }
  const CBarcodeDetails* GetDetails() const override { return m_data.GetDetails(); }
  bool IsDPM() const override { return m_data.isDpm; }
  bool IsMirrored() const override { return m_data.isMirrored; }
  int SetLocation(const CQuadrilateral& location) override;
  int GetECISegmentsCount() const override { return static_cast<int>(m_data.eciSegments.size()); }
  const CECISegment* GetECISegment(int index) const override { return m_data.GetECISegment(index); }

 private:
  CQuadrilateral m_location;
  int m_angle;
  BarcodeResultData m_data;
};

class DecodedBarcodesResultImp final : public CDecodedBarcodesResult, public ResultImpBase {
 public:
  // About the same image as `source`, and without items.
  explicit DecodedBarcodesResultImp(const ResultImpBase& source) : ResultImpBase(source) { items.clear(); }

  const char* GetSourceImageHashId() const override { return sourceImageHashId.c_str(); }
  int GetSourceImageValue() const override { return pageNumber; }
  void GetSourceImageRotationMatrix(double matrix[9]) const override;
  int GetErrorCode() const override { return errorCode; }
  // No text is kept beside the code: a result's error text is always the one of its code.
  const char* GetErrorString() const override { return QC_GetErrorString(errorCode); }

  int GetItemsCount() const override { return static_cast<int>(items.size()); }
  const CBarcodeResultItem* GetItem(int index) const override;
  int RemoveItem(const CBarcodeResultItem* item) override;
  bool HasItem(const CBarcodeResultItem* item) const override { return IndexOf(item) >= 0; }
  CDecodedBarcodesResult* Retain() override;
  void Release() override { release(); }
  int AddItem(const CBarcodeResultItem* item) override;

 private:
  int IndexOf(const CBarcodeResultItem* item) const;
};

}  // namespace quorvex::qcr
