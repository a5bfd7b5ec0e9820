#pragma once

// Results as a task router hands them to its callers. They are reference counted and independent of the image.

#include <cstdint>

#include "quorvex/barcode_details.h"
#include "quorvex/export.h"
#include "quorvex/geometry.h"

namespace quorvex {

enum CapturedResultItemType { CRIT_BARCODE = 2 };

class QUORVEX_API CCapturedResultItem {
 public:
  virtual CapturedResultItemType GetItemType() const = 0;
  // The item that this one was found in, or null.
  virtual const CCapturedResultItem* GetReferencedItem() const = 0;
  // The names of the target definition and of the task that gave the item.
  virtual const char* GetFirstItemText() const = 0;
  virtual const char* GetSecondItemText() const = 0;
  virtual CCapturedResultItem* Retain() = 0;
  virtual void Release() = 0;
  // An independent copy, with one reference for the caller.
  virtual CCapturedResultItem* Clone() const = 0;

 protected:
  virtual ~CCapturedResultItem() = default;
};

class QUORVEX_API CCapturedResultBase {
 public:
  virtual const char* GetSourceImageHashId() const = 0;
  // The page of the file.
  virtual int GetSourceImageValue() const = 0;
  // Row by row, the 3x3 matrix from the stored image to the upright one.
  virtual void GetSourceImageRotationMatrix(double matrix[9]) const = 0;
  virtual int GetErrorCode() const = 0;
  virtual const char* GetErrorString() const = 0;

 protected:
  virtual ~CCapturedResultBase() = default;
};

namespace qcr {

// One decoded barcode. Location and module size are in pixels of the original image.
class QUORVEX_API CBarcodeResultItem : public CCapturedResultItem {
 public:
  virtual uint64_t GetFormat() const = 0;
  virtual const char* GetFormatString() const = 0;
  virtual const char* GetText() const = 0;
  virtual const unsigned char* GetBytes() const = 0;
  virtual int GetBytesLength() const = 0;
  virtual CQuadrilateral GetLocation() const = 0;
  virtual int GetConfidence() const = 0;
  virtual int GetAngle() const = 0;
  virtual int GetModuleSize() const = 0;
  // Null for a format that has no details class.
  virtual const CBarcodeDetails* GetDetails() const = 0;
  virtual bool IsDPM() const = 0;
  virtual bool IsMirrored() const = 0;
  // Refuses a quadrilateral that is not convex with -50057. The angle stays as it is.
  virtual int SetLocation(const CQuadrilateral& location) = 0;
  virtual int GetECISegmentsCount() const = 0;
  virtual const CECISegment* GetECISegment(int index) const = 0;

 protected:
  ~CBarcodeResultItem() override = default;
};

// The barcodes of one image.
class QUORVEX_API CDecodedBarcodesResult : public CCapturedResultBase {
 public:
  virtual int GetItemsCount() const = 0;
  // Borrowed; null for an index outside the list.
  virtual const CBarcodeResultItem* GetItem(int index) const = 0;
  // Gives -10008 for an item that is not in the list.
  virtual int RemoveItem(const CBarcodeResultItem* item) = 0;
  virtual bool HasItem(const CBarcodeResultItem* item) const = 0;
  const CBarcodeResultItem* operator[](int index) const { return GetItem(index); }
  virtual CDecodedBarcodesResult* Retain() = 0;
  virtual void Release() = 0;
  // Adds a copy of the item.
  virtual int AddItem(const CBarcodeResultItem* item) = 0;

 protected:
  ~CDecodedBarcodesResult() override = default;
};

}  // namespace qcr
}  // namespace quorvex
