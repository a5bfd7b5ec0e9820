#pragma once

// Intermediate results: what each stage of a task produced, handed to receivers while the task runs. A receiver may
// edit a unit, and the following stages work on the edited data. A unit is borrowed for the duration of the callback;
// Retain keeps it longer.
//
// Wherever a location is passed in, `matrixToOriginalImage` is the 3x3 matrix, row by row, that maps its coordinates
// to those of the original image. Such operations answer -10002 for a null argument, -10008 for an index outside the
// list and -50057 for a location that is not convex.

#include <cstdint>

#include "quorvex/elements.h"
#include "quorvex/export.h"
#include "quorvex/geometry.h"
#include "quorvex/section_type.h"

namespace quorvex {

// The stages of a task, one bit each. Units are delivered for the predetected regions and for the barcode stages.
enum IntermediateResultUnitType : uint64_t {
  IRUT_NULL = 0,
  IRUT_COLOUR_IMAGE = 0x1,
  IRUT_SCALED_COLOUR_IMAGE = 0x2,
  IRUT_GRAYSCALE_IMAGE = 0x4,
  IRUT_TRANSFORMED_GRAYSCALE_IMAGE = 0x8,
  IRUT_ENHANCED_GRAYSCALE_IMAGE = 0x10,
  IRUT_PREDETECTED_REGIONS = 0x20,
  IRUT_BINARY_IMAGE = 0x40,
  IRUT_TEXTURE_DETECTION_RESULT = 0x80,
  IRUT_TEXTURE_REMOVED_GRAYSCALE_IMAGE = 0x100,
  IRUT_TEXTURE_REMOVED_BINARY_IMAGE = 0x200,
  IRUT_CONTOURS = 0x400,
  IRUT_LINE_SEGMENTS = 0x800,
  IRUT_SHORT_LINES = 0x1000,
  IRUT_TEXT_REMOVED_BINARY_IMAGE = 0x2000,
  IRUT_CANDIDATE_BARCODE_ZONES = 0x4000,
  IRUT_LOCALIZED_BARCODES = 0x8000,
  IRUT_SCALED_BARCODE_IMAGE = 0x10000,
  IRUT_DEFORMATION_RESISTED_BARCODE_IMAGE = 0x20000,
  IRUT_COMPLEMENTED_BARCODE_IMAGE = 0x40000,
  IRUT_DECODED_BARCODES = 0x80000,
};

enum TransformMatrixType {
  TMT_LOCAL_TO_ORIGINAL_IMAGE = 0,
  TMT_ORIGINAL_TO_LOCAL_IMAGE = 1,
};

// Callers reach the operations of a unit by name through this header, so they are declared in the order of their use
// and not in any fixed slot order: the unit adds its hash ids and matrix, a list has one element getter (an inline
// index operator beside it), and the destructor is protected and comes last, as units are released, not deleted.
class QUORVEX_API CIntermediateResultUnit {
 public:
  virtual IntermediateResultUnitType GetType() const = 0;
  // An independent copy, with one reference for the caller.
  virtual CIntermediateResultUnit* Clone() const = 0;
  virtual CIntermediateResultUnit* Retain() = 0;
  virtual void Release() = 0;
  // Takes over the data of another unit of the same stage. The result of a whole section answers -10072.
  virtual int Replace(CIntermediateResultUnit* unit) = 0;
  virtual const char* GetHashId() const = 0;
  virtual const char* GetOriginalImageHashId() const = 0;
  // The 3x3 matrix, row by row, between the original image and the one that the unit's coordinates refer to.
  virtual void GetTransformMatrix(TransformMatrixType type, double matrix[9]) const = 0;

 protected:
  virtual ~CIntermediateResultUnit() = default;
};

// The units of all sections of one finished task.
class QUORVEX_API CIntermediateResult {
 public:
  virtual int GetCount() const = 0;
  virtual CIntermediateResultUnit* GetUnit(int index) const = 0;

 protected:
  virtual ~CIntermediateResult() = default;
};

// Where a unit comes from.
struct IntermediateResultExtraInfo {
  const char* targetROIDefName = "";
  const char* taskName = "";
  bool isSectionLevelResult = false;  // The outcome of a section, as opposed to that of one stage in it.
  SectionType sectionType = SectionType::BarcodeDecoding;
};

// Implemented by the caller. Callbacks of one task never run at the same time.
class QUORVEX_API CAbstractIntermediateResultReceiver {
 public:
  virtual ~CAbstractIntermediateResultReceiver() = default;
  // The unit types to deliver, as a mask.
  virtual uint64_t GetObservedUnitTypes() const { return ~uint64_t{0}; }
  virtual bool IsTaskObserved(const char* /*taskName*/) const { return true; }
  virtual void OnUnitResultReceived(CIntermediateResultUnit* /*unit*/, const IntermediateResultExtraInfo* /*info*/) {}
  virtual void OnTaskResultsReceived(CIntermediateResult* /*result*/, const IntermediateResultExtraInfo* /*info*/) {}
};

// The regions that the predetection section hands to localisation.
class QUORVEX_API CPredetectedRegionsUnit : public CIntermediateResultUnit {
 public:
  static constexpr IntermediateResultUnitType kType = IRUT_PREDETECTED_REGIONS;

  virtual int GetCount() const = 0;
  // All zero for an index outside the list.
  virtual CQuadrilateral GetLocation(int index) const = 0;
};

namespace qcr::intermediate_results {

// An area that a localisation mode proposes, before its bounds and its family are settled.
class CCandidateBarcodeZone {
 public:
  CCandidateBarcodeZone() = default;
  CCandidateBarcodeZone(const CQuadrilateral& location, uint64_t possibleFormats)
      : m_location(location), m_possibleFormats(possibleFormats) {}

  CQuadrilateral GetLocation() const { return m_location; }
  void SetLocation(const CQuadrilateral& location) { m_location = location; }
  uint64_t GetPossibleFormats() const { return m_possibleFormats; }
  void SetPossibleFormats(uint64_t formats) { m_possibleFormats = formats; }

 private:
  CQuadrilateral m_location{};
  uint64_t m_possibleFormats = 0;
};

// The upright image of one barcode. It owns the image exactly when it has a deleter.
class QUORVEX_API CDeformationResistedBarcode {
 public:
  using ImageDeleter = void (*)(const CImageData*);

  CDeformationResistedBarcode() = default;
  CDeformationResistedBarcode(const CImageData* image, ImageDeleter deleter, const CQuadrilateral& location,
                              uint64_t format);
  CDeformationResistedBarcode(CDeformationResistedBarcode&& other) noexcept;
  CDeformationResistedBarcode& operator=(CDeformationResistedBarcode&& other) noexcept;
  ~CDeformationResistedBarcode();

  const CImageData* GetImageData() const { return m_image; }
  // An owned image that this replaces is handed to its deleter.
  void SetImageData(const CImageData* image, ImageDeleter deleter);
  CQuadrilateral GetLocation() const { return m_location; }
  void SetLocation(const CQuadrilateral& location) { m_location = location; }
  uint64_t GetFormat() const { return m_format; }
  void SetFormat(uint64_t format) { m_format = format; }

 private:
  const CImageData* m_image = nullptr;
  CQuadrilateral m_location{};
  uint64_t m_format = 0;
  ImageDeleter m_deleter = nullptr;
};

class QUORVEX_API CCandidateBarcodeZonesUnit : public CIntermediateResultUnit {
 public:
  static constexpr IntermediateResultUnitType kType = IRUT_CANDIDATE_BARCODE_ZONES;

  virtual int GetCount() const = 0;
  virtual int GetCandidateZone(int index, CCandidateBarcodeZone* zone) const = 0;
  virtual void RemoveAllCandidateZones() = 0;
  virtual int RemoveCandidateZone(int index) = 0;
  virtual int AddCandidateZone(const CCandidateBarcodeZone& zone, const double matrixToOriginalImage[9]) = 0;
  virtual int SetCandidateZone(int index, const CCandidateBarcodeZone& zone, const double matrixToOriginalImage[9]) = 0;

 protected:
  ~CCandidateBarcodeZonesUnit() override = default;
};

class QUORVEX_API CLocalizedBarcodesUnit : public CIntermediateResultUnit {
 public:
  static constexpr IntermediateResultUnitType kType = IRUT_LOCALIZED_BARCODES;

  virtual int GetCount() const = 0;
  // Borrowed; null for an index outside the list. The one accessor by index: the subscript reads through it, and no
  // further aliases are offered.
  virtual CLocalizedBarcodeElement* GetLocalizedBarcode(int index) const = 0;
  CLocalizedBarcodeElement* operator[](int index) const { return GetLocalizedBarcode(index); }
  virtual void RemoveAllLocalizedBarcodes() = 0;
  virtual int RemoveLocalizedBarcode(int index) = 0;
  // Both store a copy of the element.
  virtual int AddLocalizedBarcode(const CLocalizedBarcodeElement* element, const double matrixToOriginalImage[9]) = 0;
  virtual int SetLocalizedBarcode(int index, const CLocalizedBarcodeElement* element,
                                  const double matrixToOriginalImage[9]) = 0;

 protected:
  ~CLocalizedBarcodesUnit() override = default;
};

class QUORVEX_API CScaledBarcodeImageUnit : public CIntermediateResultUnit {
 public:
  static constexpr IntermediateResultUnitType kType = IRUT_SCALED_BARCODE_IMAGE;

  virtual const CImageData* GetImageData() const = 0;
  virtual int SetImageData(const CImageData* image) = 0;

 protected:
  ~CScaledBarcodeImageUnit() override = default;
};

class QUORVEX_API CDeformationResistedBarcodeImageUnit : public CIntermediateResultUnit {
 public:
  static constexpr IntermediateResultUnitType kType = IRUT_DEFORMATION_RESISTED_BARCODE_IMAGE;

  virtual CDeformationResistedBarcode GetDeformationResistedBarcode() const = 0;
  // The image must be grey or binary, else -10071.
  virtual int SetDeformationResistedBarcode(const CDeformationResistedBarcode& barcode,
                                            const double matrixToOriginalImage[9]) = 0;

 protected:
  ~CDeformationResistedBarcodeImageUnit() override = default;
};

class QUORVEX_API CComplementedBarcodeImageUnit : public CIntermediateResultUnit {
 public:
  static constexpr IntermediateResultUnitType kType = IRUT_COMPLEMENTED_BARCODE_IMAGE;

  virtual const CImageData* GetImageData() const = 0;
  virtual CQuadrilateral GetLocation() const = 0;
  // There is no setter of the image: the stage paints it itself, so a receiver may move only where it lies.
  virtual int SetLocation(const CQuadrilateral& location, const double matrixToOriginalImage[9]) = 0;

 protected:
  ~CComplementedBarcodeImageUnit() override = default;
};

class QUORVEX_API CDecodedBarcodesUnit : public CIntermediateResultUnit {
 public:
  static constexpr IntermediateResultUnitType kType = IRUT_DECODED_BARCODES;

  virtual int GetCount() const = 0;
  // Borrowed; null for an index outside the list.
  virtual CDecodedBarcodeElement* GetDecodedBarcode(int index) const = 0;
  CDecodedBarcodeElement* operator[](int index) const { return GetDecodedBarcode(index); }
  virtual void RemoveAllDecodedBarcodes() = 0;
  // Adds a copy of the element, placed in the unit's image, after the barcodes the unit holds. The name says "set"
  // because a deblur mode's unit holds one barcode at most: there the copy takes the place of the one it held.
  virtual int SetDecodedBarcode(const CDecodedBarcodeElement* element, const double matrixToOriginalImage[9]) = 0;
  virtual int RemoveDecodedBarcode(int index) = 0;

 protected:
  ~CDecodedBarcodesUnit() override = default;
};

}  // namespace qcr::intermediate_results
}  // namespace quorvex
