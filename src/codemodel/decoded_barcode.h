#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/eci.h"
#include "platform/core/format_groups.h"
#include "platform/pipeline/region_object.h"
#include "quorvex/barcode_format.h"
#include "quorvex/elements.h"

namespace quorvex::codec {
struct Result;
}

namespace quorvex::qcr {

// A result counts towards the expected number of barcodes from this confidence on.
inline constexpr int kMinCountedConfidence = 15;

// How many of a section's decoded results count. An add-on that still waits for its main symbol does not.
int CountDecodedResults(const RegionList& results);

// Replaces the whole text when a stretch of it is in a character set that cannot be converted.
inline constexpr char EncodingWarningText[] =
    "Warning: Unknown character encoding. Retrieve raw bytes and decode accordingly.";

// A decoder's text as UTF-8. Bytes before the first segment are ISO 8859-1.
std::string DecodeTextFromEciSegments(std::string_view bytes, std::vector<codec::EciSegment> segments);

// The bytes of an EAN or UPC symbol joined with its add-on: the text "host-addon" without dashes, in an array that is
// one shorter than the text.
std::vector<uint8_t> BytesOfTextWithAddOn(std::string_view text);

// Of a text "host-addon", the host's digits; the whole text where there is no dash.
inline std::string_view HostDigitsOf(std::string_view text) { return text.substr(0, text.find('-')); }

// The fields of a reading, copied member by member.
struct BarcodeResultFields {
  uint64_t format = 0;
  const char* formatName = "";
  std::string text;  // UTF-8
  // Held by value, never shared with the decoder's result or another record: copies must not share bytes, and the
  // one copy saved by sharing is not worth a reference count.
  std::vector<uint8_t> bytes;
  int confidence = 0;
  int moduleSize = 0;  // Pixels of the object's own image.
  bool isDpm = false;
  bool isMirrored = false;
  // Only the details of the format are ever read, so the record holds that one kind instead of all five with a
  // pointer to the active one; GetDetails picks it by the format in the same order.
  std::variant<std::monostate, COneDCodeDetails, CQRCodeDetails, CPDF417Details, CDataMatrixDetails, CAztecDetails>
      details;
  std::vector<CECISegment> eciSegments;
};

// What was read, apart from where.
struct BarcodeResultData : BarcodeResultFields {
  BarcodeResultData() = default;
  // A copy holds the details of its format, default ones where this record has none for it.
  BarcodeResultData(const BarcodeResultData& other);
  BarcodeResultData& operator=(const BarcodeResultData& other);
  BarcodeResultData(BarcodeResultData&&) = default;
  BarcodeResultData& operator=(BarcodeResultData&&) = default;
  ~BarcodeResultData() = default;

  // A format of 0 keeps the name.
  void SetFormat(uint64_t id);
  // Null for a format without details.
  const CBarcodeDetails* GetDetails() const;
  const unsigned char* GetBytes() const { return bytes.empty() ? nullptr : bytes.data(); }
  const CECISegment* GetECISegment(int index) const {
    return IsIndexOf(eciSegments, index) ? &eciSegments[index] : nullptr;
  }

 private:
  // Gives a format that has details default ones when the record holds none for it.
  void AddDefaultDetails();
};

// A reading and its place: what decoded barcodes and their extended results have in common. It has no duplicate test
// against other regions and no question whether it is an extended result: nothing compares decoded regions that way,
// and the two classes are told apart by their own types.
class BarcodeResultCommonInfo : public QVRegionObject {
 public:
  BarcodeResultCommonInfo() = default;
  // A result with fewer than four points gets an empty quadrilateral.
  BarcodeResultCommonInfo(QVRef<QVRegionImageInfo> imageInfo, const codec::Result& result);
  // The reading mapped into another image.
  BarcodeResultCommonInfo(QVRef<QVSourceImageObject> source, const BarcodeResultCommonInfo& reading,
                          const Matrix3& transform, QVRef<QVRegionImageInfo> imageInfo);

  BarcodeResultData data;
};

// The operations of CDecodedBarcodeElement that only read or write the common part.
template <typename Interface>
class DecodedElement : public RegionElement<Interface, BarcodeResultCommonInfo, ROET_DECODED_BARCODE> {
 public:
  using RegionElement<Interface, BarcodeResultCommonInfo, ROET_DECODED_BARCODE>::RegionElement;

  uint64_t GetFormat() const final { return this->data.format; }
  const char* GetFormatString() const final { return this->data.formatName; }
  const char* GetText() const final { return this->data.text.c_str(); }
  const unsigned char* GetBytes() const final { return this->data.GetBytes(); }
  int GetBytesLength() const final { return static_cast<int>(this->data.bytes.size()); }
  const CBarcodeDetails* GetDetails() const final { return this->data.GetDetails(); }
  bool IsDPM() const final { return this->data.isDpm; }
  bool IsMirrored() const final { return this->data.isMirrored; }
  int GetAngle() const final { return this->GetEdge(0).GetAngle(); }
  int GetModuleSize() const final { return this->data.moduleSize; }
  int GetConfidence() const final { return this->data.confidence; }
  int GetECISegmentsCount() const final { return static_cast<int>(this->data.eciSegments.size()); }
  const CECISegment* GetECISegment(int index) const final { return this->data.GetECISegment(index); }

  void SetFormat(uint64_t format) final { this->data.SetFormat(format); }
  void SetText(const char* text) final {
    if (text) this->data.text = text;
  }
  void SetBytes(const unsigned char* bytes, int length) final {
    if (bytes && length >= 0) this->data.bytes = std::vector<uint8_t>(bytes, bytes + length);
  }
  // The region keeps no confidence of its own beside the record's: nothing compares decoded regions by a confidence
  // held on the region side, so the record's is the one value.
  void SetConfidence(int confidence) final { this->data.confidence = confidence; }
  int SetLocation(const CQuadrilateral& location) final { return this->SetLocationWithQuadrilateral(location); }
};

// One of the readings that a decoded barcode was made from.
// There is no `IsExtendedResult`: an extended result is of this class and a decoded one of DecodeBarcodeObject, and
// nothing needs to ask which, so no flag says it.
class ExtendedDecodeBarcodeObject final : public DecodedElement<intermediate_results::CExtendedBarcodeResult> {
 public:
  using Type = intermediate_results::ExtendedBarcodeResultType;

  // From a decoded barcode or another reading, in the same place. No source image or region information is passed:
  // the reading carries those of the barcode it is taken from, and a reading for another image is made by the mapping
  // constructor of the decoded barcode, which recreates each of its readings there.
  ExtendedDecodeBarcodeObject(const BarcodeResultCommonInfo& reading, Type type)
      : DecodedElement(reading), extendedResultType(type) {}

  // A copy that stands for one part of a combined result.
  QVRef<ExtendedDecodeBarcodeObject> CopyAsPart() const;

  CRegionObjectElement* Clone() const override;
  int GetExtendedBarcodeResultsCount() const override { return 0; }
  const CExtendedBarcodeResult* GetExtendedBarcodeResult(int) const override { return nullptr; }
  Type GetExtendedBarcodeResultType() const override { return extendedResultType; }
  // Every reading's extended value is 0, so none is stored.
  int GetExtendedValue() const override { return 0; }
  int GetEdgeContrast() const override { return edgeContrast; }
  const CImageData* GetSamplingImage() const override { return samplingImage.GetBytes() ? &samplingImage : nullptr; }

  Type extendedResultType;
  int edgeContrast = -1;
  // Copies of the reading, Clone included, share these pixels instead of copying them: they are constant once made.
  CImageData samplingImage;
};

// When AttachAddOn records the reading of the whole among the extended results.
enum class JoinedReading { AtJoinedText, Whole };

// A decoded barcode, as sections cache it and as callers get it.
class DecodeBarcodeObject final : public DecodedElement<intermediate_results::CDecodedBarcodeElement> {
 public:
  // Without place or content, and with confidence 100.
  DecodeBarcodeObject();
  // A decoder's result in the image that it was read from. Its first reading is the result itself: a standard one,
  // or a partial one for a linear result without text, which stands for a symbol seen but not read.
  DecodeBarcodeObject(QVRef<QVRegionImageInfo> imageInfo, const codec::Result& result, bool computeContrast);
  // A copy mapped into another image.
  DecodeBarcodeObject(QVRef<QVSourceImageObject> source, const DecodeBarcodeObject& barcode, const Matrix3& transform,
                      QVRef<QVRegionImageInfo> imageInfo);
  // With extended results of its own, and not yet judged. The readings are copied rather than shared: a copy's
  // readings are re-typed and changed on their own (joined add-ons, other images), which must not reach the original.
  // A copy goes to another section or task, whose format specifications judge it anew.
  DecodeBarcodeObject(const DecodeBarcodeObject& other);
  DecodeBarcodeObject& operator=(const DecodeBarcodeObject&) = delete;

  // Gives the object new content with confidence 100. Details, ECI segments and extended results stay.
  void InitWithFormat(QVRef<QVSourceImageObject> source, QVRef<QVRegionImageInfo> imageInfo, std::string text,
                      std::vector<uint8_t> bytes, const QV_Quad& quad, uint64_t format, int moduleSize);

  // Joins an add-on that was read on its own to this EAN or UPC symbol: the text becomes "host-addon", the right edge
  // moves out to the add-on's, and the extended results become the whole, the host and the add-on. The reading of
  // the whole is taken as the text is joined (bytes and box still the host's), or, with `Whole`, once all is joined.
  void AttachAddOn(const DecodeBarcodeObject& addOn, JoinedReading whole = JoinedReading::AtJoinedText);
  // Moves the right edge, from vertex 1 to vertex 2, out by `distance` pixels, over an add-on that lies beside.
  void WidenToAddOn(int distance);
  // Of a text "host-addon", the host's digits (the whole text where there is no dash) and the add-on's (none there).
  std::string_view MainSymbolText() const { return HostDigitsOf(data.text); }
  std::string_view AddOnText() const {
    const size_t dash = data.text.find('-');
    return dash == std::string::npos ? std::string_view() : std::string_view(data.text).substr(dash + 1);
  }

  CRegionObjectElement* Clone() const override;
  int GetExtendedBarcodeResultsCount() const override { return static_cast<int>(extendedResults.size()); }
  const intermediate_results::CExtendedBarcodeResult* GetExtendedBarcodeResult(int index) const override;

  std::vector<QVRef<ExtendedDecodeBarcodeObject>> extendedResults;
  // The vote count: how many readings agree on this result; it starts at the decoder's own count.
  int readCount = 1;
  // The count carried over from the decoder's result: between PDF417 readings that disagree, the lowest wins.
  int decoderRank = 0;
  // The flag carried over from the decoder's result: such a reading gives way to an unflagged one that is not much
  // weaker.
  bool secondaryFlag = false;
  // The decoder's one flag byte that the decode section reads: its only meaning is that the symbol announces the
  // other component of a GS1 composite, so it is kept as that flag.
  bool linkageFlag = false;
  bool specJudged = false;  // It has been checked against the format specifications.
};

using DecodedBarcodeList = std::vector<QVRef<DecodeBarcodeObject>>;

}  // namespace quorvex::qcr
