#pragma once

// Elements: the located and decoded barcodes that intermediate results are made of. They are reference counted;
// an element that a function creates or clones comes with one reference, which the caller gives back with Release.

#include <cstdint>

#include "quorvex/barcode_details.h"
#include "quorvex/export.h"
#include "quorvex/geometry.h"

namespace quorvex {

class CImageData;

enum RegionObjectElementType {
  ROET_PREDETECTED_REGION = 0,
  ROET_LOCALIZED_BARCODE = 1,
  ROET_DECODED_BARCODE = 2,
};

// A quadrilateral in some image. As with the units, callers reach these operations by name through this header, so
// they are declared in the order of their use rather than in a fixed slot order, the protected destructor last.
class QUORVEX_API CRegionObjectElement {
 public:
  // In the coordinates of GetImageData().
  virtual CQuadrilateral GetLocation() const = 0;
  // The element that this one was found in, or null.
  virtual const CRegionObjectElement* GetReferencedElement() const = 0;
  virtual RegionObjectElementType GetElementType() const = 0;
  virtual CRegionObjectElement* Clone() const = 0;
  virtual CRegionObjectElement* Retain() = 0;
  virtual void Release() = 0;
  // Borrowed from the element; null when it lies in no image.
  virtual const CImageData* GetImageData() const = 0;

 protected:
  virtual ~CRegionObjectElement() = default;
};

namespace qcr::intermediate_results {

// An area that looks like a barcode and has not necessarily been read.
class QUORVEX_API CLocalizedBarcodeElement : public CRegionObjectElement {
 public:
  virtual uint64_t GetPossibleFormats() const = 0;
  virtual const char* GetPossibleFormatsString() const = 0;
  virtual int GetAngle() const = 0;
  virtual int GetModuleSize() const = 0;
  virtual int GetConfidence() const = 0;
  virtual void SetPossibleFormats(uint64_t formats) = 0;
  // Refuses a quadrilateral that is not convex with -50057.
  virtual int SetLocation(const CQuadrilateral& location) = 0;
  // Tells the decoding section to leave this area alone.
  virtual void SetDecoded() = 0;
  virtual bool IsDecoded() const = 0;

 protected:
  ~CLocalizedBarcodeElement() override = default;
};

class CExtendedBarcodeResult;

class QUORVEX_API CDecodedBarcodeElement : public CRegionObjectElement {
 public:
  virtual uint64_t GetFormat() const = 0;
  virtual const char* GetFormatString() const = 0;
  // UTF-8, without NUL characters; GetBytes has the data as the symbol encodes them.
  virtual const char* GetText() const = 0;
  virtual const unsigned char* GetBytes() const = 0;
  virtual int GetBytesLength() const = 0;
  // Null for a format that has no details class.
  virtual const CBarcodeDetails* GetDetails() const = 0;
  virtual bool IsDPM() const = 0;
  virtual bool IsMirrored() const = 0;
  // Direction from vertex 0 to vertex 1: degrees clockwise on screen, 0 to 359.
  virtual int GetAngle() const = 0;
  virtual int GetModuleSize() const = 0;
  virtual int GetConfidence() const = 0;
  // The single readings that this result was made from.
  virtual int GetExtendedBarcodeResultsCount() const = 0;
  virtual const CExtendedBarcodeResult* GetExtendedBarcodeResult(int index) const = 0;
  virtual void SetFormat(uint64_t format) = 0;
  virtual void SetText(const char* text) = 0;
  virtual void SetBytes(const unsigned char* bytes, int length) = 0;
  virtual void SetConfidence(int confidence) = 0;
  // Refuses a quadrilateral that is not convex with -50057.
  virtual int SetLocation(const CQuadrilateral& location) = 0;
  virtual int GetECISegmentsCount() const = 0;
  virtual const CECISegment* GetECISegment(int index) const = 0;

 protected:
  ~CDecodedBarcodeElement() override = default;
};

enum ExtendedBarcodeResultType {
  EBRT_STANDARD_RESULT = 0,   // The primary reading.
  EBRT_CANDIDATE_RESULT = 1,  // A further reading that came with it.
  EBRT_PARTIAL_RESULT = 2,    // One part of a combined result, or bars that gave no text.
};

class QUORVEX_API CExtendedBarcodeResult : public CDecodedBarcodeElement {
 public:
  virtual ExtendedBarcodeResultType GetExtendedBarcodeResultType() const = 0;
  // Always 0.
  virtual int GetExtendedValue() const = 0;
  // In percent; -1 unless the template sets "ReturnBarcodeZoneClarity".
  virtual int GetEdgeContrast() const = 0;
  // The sampled modules at one pixel each, 255 where set; null when the decoder sampled no grid.
  virtual const CImageData* GetSamplingImage() const = 0;

 protected:
  ~CExtendedBarcodeResult() override = default;
};

}  // namespace qcr::intermediate_results
}  // namespace quorvex
