#include "codemodel/decoded_barcode.h"

#include <algorithm>
#include <array>

#include "codec/result.h"
#include "codemodel/geometry.h"
#include "platform/imaging/pixel_buffer.h"
#include "platform/params/barcode_format_setting.h"

namespace quorvex::qcr {
namespace {

using intermediate_results::CExtendedBarcodeResult;
using intermediate_results::EBRT_CANDIDATE_RESULT;
using intermediate_results::EBRT_PARTIAL_RESULT;
using intermediate_results::EBRT_STANDARD_RESULT;
using Details = decltype(BarcodeResultData::details);

constexpr int kFullConfidence = 100;

COneDCodeDetails ExportDetails(const codec::OneDDetails& source) {
  COneDCodeDetails details;
  if (source.startCharacter != 0) details.startChars.Assign(std::array{source.startCharacter});
  if (source.stopCharacter != 0) details.stopChars.Assign(std::array{source.stopCharacter});
  const auto& digits = source.checkDigits;
  details.checkDigits.Assign(std::span(digits.begin(), std::ranges::find(digits, codec::OneDDetails::kNoCheckDigit)));
  const auto copyRange = [](const codec::OneDDetails::GuardRange& guard, float(&range)[2]) {
    range[0] = guard.from;
    range[1] = guard.to;
  };
  copyRange(source.startGuard, details.startPatternRange);
  copyRange(source.middleGuard, details.middlePatternRange);
  copyRange(source.endGuard, details.endPatternRange);
  return details;
}

CQRCodeDetails ExportDetails(const codec::QRCodeDetails& source) {
  CQRCodeDetails details(source.rows, source.columns,
                         static_cast<QRCodeErrorCorrectionLevel>(source.errorCorrectionLevel), source.version,
                         source.model, source.mode, source.page, source.totalPages, source.parity);
  details.dataMask = source.dataMask;
  details.codewords.Assign(source.codewords);
  return details;
}

CPDF417Details ExportDetails(const codec::PDF417Details& source) {
  CPDF417Details details(source.rows, source.columns, source.errorCorrectionLevel, source.hasLeftRowIndicator,
                         source.hasRightRowIndicator);
  details.codewords.Assign(source.codewords);
  return details;
}

Details DetailsOf(const codec::Result& result) {
  if (result.format & BF_ONED) return ExportDetails(result.oneDDetails);
  if (result.format & BF_QR_CODE) return ExportDetails(result.qrDetails);
  if (result.format & BF_PDF417) return ExportDetails(result.pdf417Details);
  if (result.format & BF_DATAMATRIX) {
    const codec::DataMatrixDetails& source = result.dataMatrixDetails;
    return CDataMatrixDetails(source.rows, source.columns, source.dataRegionRows, source.dataRegionColumns,
                              source.dataRegionCount);
  }
  if (result.format & BF_AZTEC) {
    return CAztecDetails(result.aztecDetails.rows, result.aztecDetails.columns, result.aztecDetails.layerCount);
  }
  return {};
}

QV_Quad QuadOf(const codec::Result& result) {
  QuadPoints vertices;
  // Kept: a result that carries fewer than four points is placed nowhere rather than read past its points.
  if (result.points.size() < vertices.size()) return {};
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = TruncPoint({result.points[i].x, result.points[i].y});
  return QV_Quad(vertices);
}

// The contrast that the decoder summed along the module edges, in percent of what black on white would give.
int CalcEdgeContrast(const codec::Result& result) {
  const codec::BitMatrix& grid = result.moduleMatrix;
  const int columns = grid.getWidth();
  const int rows = grid.getHeight();
  const auto light = [&grid](int x, int y) { return grid.get(x, y) ? 0 : 1; };

  int verticalEdges = (rows - 1) * (light(0, 0) + (columns > 1 ? light(columns - 1, 0) : 0));
  int horizontalEdges = 0;
  for (int x = 0; x < columns; ++x) {
    verticalEdges += light(x, 0) + light(x, rows - 1);
    for (int y = 0; y < rows; ++y) {
      if (y + 1 < rows) verticalEdges += light(x, y) ^ light(x, y + 1);
      if (x + 1 < columns) horizontalEdges += light(x, y) ^ light(x + 1, y);
    }
  }
  const double edgePixels = MathUtils::trunc(horizontalEdges * (static_cast<float>(result.height) / rows)) +
                            MathUtils::trunc(verticalEdges * (static_cast<float>(result.width) / columns));
  if (edgePixels == 0) return 0;
  return std::min(100, MathUtils::trunc(result.contrastSum / (edgePixels * 255) * 100));
}

// One reading of `barcode` as a part of the combined result of `host`: on the host's source image, in the coordinates
// of the barcode it came from.
QVRef<ExtendedDecodeBarcodeObject> PartOf(const DecodeBarcodeObject& barcode, size_t extendedIndex,
                                          const DecodeBarcodeObject& host) {
  // A reading that brings no parts of its own gives its whole self as the part, so that a decoder that fills no
  // extended results leaves nothing to read past the end of the list.
  const QVRef<ExtendedDecodeBarcodeObject> part =
      barcode.extendedResults.empty()
          ? MakeRef<ExtendedDecodeBarcodeObject>(barcode, EBRT_PARTIAL_RESULT)
          : barcode.extendedResults[std::min(extendedIndex, barcode.extendedResults.size() - 1)]->CopyAsPart();
  part->SetSourceImageObject(host.GetSourceImageObject());
  part->InitQVRegionObject(barcode.GetRegionImageInfo(), QV_Quad(part->GetVertices()));
  return part;
}

}  // namespace

std::string DecodeTextFromEciSegments(std::string_view bytes, std::vector<codec::EciSegment> segments) {
  constexpr int kLatin1Eci = 3;
  // An empty text without segments gets no segment of length 0: it would convert to nothing either way.
  const int uncovered = segments.empty() ? static_cast<int>(bytes.size()) : segments.front().start;
  if (uncovered > 0) segments.insert(segments.begin(), {kLatin1Eci, 0, uncovered});

  std::string text;
  for (const codec::EciSegment& segment : segments) {
    // A start past the end is held at the end, so nothing past the bytes is read. The converter appends to the text
    // itself and says that it cannot convert before it writes, so no length is asked first and no NUL fill is left.
    const size_t start = std::min<size_t>(segment.start, bytes.size());
    if (codec::EciToUtf8(segment.eci, bytes.substr(start, segment.length), text) == codec::EciStatus::Unsupported) {
      return EncodingWarningText;
    }
  }
  return text;
}

std::vector<uint8_t> BytesOfTextWithAddOn(std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (std::erase(bytes, '-') > 0) bytes.resize(text.size() - 1);
  return bytes;
}

int CountDecodedResults(const RegionList& results) {
  return static_cast<int>(std::ranges::count_if(RegionsAs<DecodeBarcodeObject>(results), [](const auto& barcode) {
    return barcode->GetConfidence() >= kMinCountedConfidence && !(barcode->GetFormat() & kAddOnFormats);
  }));
}

void BarcodeResultData::SetFormat(uint64_t id) {
  format = id;
  if (id != 0) formatName = GetBarcodeFormatName(id);
}

// Chosen by the format on every call, not once when the record is filled: after SetFormat or InitWithFormat to a
// format of another kind the answer is that format's details (none until a copy makes default ones), never the
// record of the earlier format, so a caller that takes the details as the class of the format it sees is never wrong.
const CBarcodeDetails* BarcodeResultData::GetDetails() const {
  if (format & BF_ONED) return std::get_if<COneDCodeDetails>(&details);
  if (format & BF_QR_CODE) return std::get_if<CQRCodeDetails>(&details);
  if (format & BF_PDF417) return std::get_if<CPDF417Details>(&details);
  if (format & BF_DATAMATRIX) return std::get_if<CDataMatrixDetails>(&details);
  if (format & BF_AZTEC) return std::get_if<CAztecDetails>(&details);
  return nullptr;
}

BarcodeResultData::BarcodeResultData(const BarcodeResultData& other) : BarcodeResultFields(other) {
  AddDefaultDetails();
}

BarcodeResultData& BarcodeResultData::operator=(const BarcodeResultData& other) {
  if (this != &other) *this = BarcodeResultData(other);
  return *this;
}

void BarcodeResultData::AddDefaultDetails() {
  if (GetDetails()) return;
  if (format & BF_ONED) {
    details.emplace<COneDCodeDetails>();
  } else if (format & BF_QR_CODE) {
    details.emplace<CQRCodeDetails>();
  } else if (format & BF_PDF417) {
    details.emplace<CPDF417Details>();
  } else if (format & BF_DATAMATRIX) {
    details.emplace<CDataMatrixDetails>();
  } else if (format & BF_AZTEC) {
    details.emplace<CAztecDetails>();
  }
}

BarcodeResultCommonInfo::BarcodeResultCommonInfo(QVRef<QVRegionImageInfo> imageInfo, const codec::Result& result) {
  InitQVRegionObject(std::move(imageInfo), QuadOf(result));
  data.SetFormat(result.format);
  // The result's text string is its text bytes: the decoded bytes in the character sets of its ECI segments. Its
  // separate text-byte array is filled by a few decoders but read nowhere, so the string is the one converted.
  data.text = DecodeTextFromEciSegments(result.text, result.eciSegments);
  std::erase(data.text, '\0');
  for (const codec::EciSegment& segment : result.eciSegments) {
    data.eciSegments.push_back({segment.eci, codec::EciCharsetName(segment.eci), segment.start, segment.length});
  }
  data.bytes = result.rawBytes;
  data.confidence = result.confidence;
  data.moduleSize = result.moduleSize;
  data.isDpm = result.isDpm;
  data.isMirrored = result.mirrored;
  data.details = DetailsOf(result);
}

BarcodeResultCommonInfo::BarcodeResultCommonInfo(QVRef<QVSourceImageObject> source,
                                                 const BarcodeResultCommonInfo& reading, const Matrix3& transform,
                                                 QVRef<QVRegionImageInfo> imageInfo)
    : data(reading.data) {
  SetSourceImageObject(std::move(source));
  InitQVRegionObject(std::move(imageInfo), QV_Quad(transform.Map(reading.GetVertices())));
  data.moduleSize = std::max(1, MathUtils::round(data.moduleSize * GetTransformUnitLength(transform)));
}

QVRef<ExtendedDecodeBarcodeObject> ExtendedDecodeBarcodeObject::CopyAsPart() const {
  auto part = MakeRef<ExtendedDecodeBarcodeObject>(*this);
  part->extendedResultType = EBRT_PARTIAL_RESULT;
  return part;
}

CRegionObjectElement* ExtendedDecodeBarcodeObject::Clone() const {
  return MakeRef<ExtendedDecodeBarcodeObject>(*this)->Retain();
}

DecodeBarcodeObject::DecodeBarcodeObject() { data.confidence = kFullConfidence; }

DecodeBarcodeObject::DecodeBarcodeObject(QVRef<QVRegionImageInfo> imageInfo, const codec::Result& result,
                                         bool computeContrast)
    : DecodedElement(imageInfo, result), readCount(result.readCount), linkageFlag(result.linkageFlag) {
  // No source image is taken here: a reading lies in the image it was decoded on, and it gets the located barcode's
  // source image when it is mapped into that barcode's image; the few callers that publish it unmapped set it.
  // No decoder ranks its readings or marks one as secondary, so a result carries neither and the rank and the flag
  // keep their defaults; the candidate choice still reads them.
  const bool isTextless = data.text.empty() && (data.format & BF_ONED);
  auto primary = MakeRef<ExtendedDecodeBarcodeObject>(*this, isTextless ? EBRT_PARTIAL_RESULT : EBRT_STANDARD_RESULT);
  if (!result.moduleMatrix.empty()) {
    primary->samplingImage = ToImageData(codec::CreateImageFromBitMatrix(result.moduleMatrix, 1));
    if (computeContrast) primary->edgeContrast = CalcEdgeContrast(result);
  }
  extendedResults.push_back(std::move(primary));
  for (const QVRef<codec::Result>& extra : result.extraResults) {
    if (!extra) continue;
    extendedResults.push_back(
        MakeRef<ExtendedDecodeBarcodeObject>(BarcodeResultCommonInfo(imageInfo, *extra), EBRT_CANDIDATE_RESULT));
  }
}

DecodeBarcodeObject::DecodeBarcodeObject(QVRef<QVSourceImageObject> source, const DecodeBarcodeObject& barcode,
                                         const Matrix3& transform, QVRef<QVRegionImageInfo> imageInfo)
    : DecodeBarcodeObject(barcode) {
  // Built as a copy and then placed, readings included; the copy clears the judged mark. The readings' sampling
  // images share their pixels with the source's either way, since nothing writes them. Placing gives the region part
  // a fresh state: no work-mode state or target name comes over from the source, and none is lost, since a decoded
  // barcode carries neither (work modes belong to the located barcode, and the decode section names its results).
  const auto place = [&](BarcodeResultCommonInfo& reading) {
    reading = BarcodeResultCommonInfo(source, reading, transform, imageInfo);
  };
  place(*this);
  for (const auto& extended : extendedResults) place(*extended);
}

DecodeBarcodeObject::DecodeBarcodeObject(const DecodeBarcodeObject& other)
    : DecodedElement(other),
      readCount(other.readCount),
      decoderRank(other.decoderRank),
      secondaryFlag(other.secondaryFlag),
      linkageFlag(other.linkageFlag) {
  for (const auto& extended : other.extendedResults) {
    extendedResults.push_back(MakeRef<ExtendedDecodeBarcodeObject>(*extended));
  }
}

void DecodeBarcodeObject::InitWithFormat(QVRef<QVSourceImageObject> source, QVRef<QVRegionImageInfo> imageInfo,
                                         std::string text, std::vector<uint8_t> bytes, const QV_Quad& quad,
                                         uint64_t format, int moduleSize) {
  SetSourceImageObject(std::move(source));
  InitQVRegionObject(std::move(imageInfo), quad);
  data.SetFormat(format);
  data.text = std::move(text);
  data.bytes = std::move(bytes);
  data.confidence = kFullConfidence;
  data.moduleSize = moduleSize;
  data.isDpm = data.isMirrored = false;
  readCount = 1;
  decoderRank = 0;
  secondaryFlag = linkageFlag = specJudged = false;
}

void DecodeBarcodeObject::AttachAddOn(const DecodeBarcodeObject& addOn, JoinedReading whole) {
  // A symbol that has an add-on already keeps its own reading second.
  const auto hostPart = PartOf(*this, 1, *this);
  const auto addOnPart = PartOf(addOn, 0, *this);

  // The distance without its sign: the sign of the signed distance tells only on which side of the edge's direction
  // the add-on lies, and the edge is always moved outward, by how far the add-on's right edge lies from it.
  const int distance = MathUtils::trunc(GetEdge(1).CalcAbsDistanceToPoint(addOn.GetEdge(1).GetMidPoint()));
  data.text = std::string(MainSymbolText()) + '-' + addOn.data.text;
  QVRef<ExtendedDecodeBarcodeObject> joined;
  if (whole == JoinedReading::AtJoinedText) joined = MakeRef<ExtendedDecodeBarcodeObject>(*this, EBRT_STANDARD_RESULT);
  data.bytes = BytesOfTextWithAddOn(data.text);
  WidenToAddOn(distance);
  if (!joined) joined = MakeRef<ExtendedDecodeBarcodeObject>(*this, EBRT_STANDARD_RESULT);
  extendedResults = {joined, hostPart, addOnPart};
}

void DecodeBarcodeObject::WidenToAddOn(int distance) {
  const QV_LineSegmentEnhanced rightEdge = GetEdge(1).Translated(Direction::Left, distance);
  SetVertices({GetVertex(0), rightEdge.Start(), rightEdge.End(), GetVertex(3)});
}

CRegionObjectElement* DecodeBarcodeObject::Clone() const { return MakeRef<DecodeBarcodeObject>(*this)->Retain(); }

const CExtendedBarcodeResult* DecodeBarcodeObject::GetExtendedBarcodeResult(int index) const {
  return IsIndexOf(extendedResults, index) ? extendedResults[index].get() : nullptr;
}

}  // namespace quorvex::qcr
