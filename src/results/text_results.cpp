#include "results/text_results.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "platform/params/barcode_format_setting.h"

namespace quorvex::qcr {
namespace {

// Chosen by the format that the localization record carries, in which every format of the linear group is BF_ONED: so
// the single linear formats need no case here, and only the linear formats outside that group are listed beside it.
std::unique_ptr<CBarcodeDetails> MakeDefaultDetails(uint64_t format) {
  switch (format) {
    case BF_ONED:
    case BF_CODE_32:
    case BF_MATRIX_25:
      return std::make_unique<COneDCodeDetails>();
    case BF_PDF417:
      return std::make_unique<CPDF417Details>();
    case BF_QR_CODE:
      return std::make_unique<CQRCodeDetails>();
    case BF_DATAMATRIX:
      return std::make_unique<CDataMatrixDetails>();
    case BF_AZTEC:
      return std::make_unique<CAztecDetails>();
    default:
      return nullptr;
  }
}

std::string WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  return std::string(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text);
}

// The records of one barcode, with everything that they point to: building one is `CopyTextResult`.
class OwnedTextResult {
 public:
  explicit OwnedTextResult(const TextResult& result)
      : m_text(WithoutByteOrderMark(result.item->GetData().text)), m_bytes(result.item->GetData().bytes) {
    FillLocalization(result);
    m_details = MakeDefaultDetails(m_localization.format);
    const int byteCount = static_cast<int>(m_bytes.size());
    m_bytes.push_back(0);

    m_extended.format = m_record.format = result.item->GetFormat();
    m_extended.formatName = m_record.formatName = GetBarcodeFormatName(m_record.format);
    // `CopyResultBytes` is m_bytes with its final zero. The record and its reading share one copy of the bytes, freed
    // once with the array: the bytes are const to a caller, so two copies would differ only in where they lie.
    m_extended.bytes = m_record.bytes = byteCount > 0 ? m_bytes.data() : nullptr;
    m_extended.byteCount = m_record.byteCount = byteCount;
    // The record and its one reading point to the same default details, which the array frees once.
    m_extended.details = m_record.details = m_details.get();
    m_extended.confidence = m_localization.confidence;
    m_extended.imageValue = -1;
    m_record.text = m_text.c_str();
    m_record.localization = &m_localization;
    m_record.extendedCount = 1;
    m_record.extended = &m_extendedPointer;
  }
  OwnedTextResult(const OwnedTextResult&) = delete;
  OwnedTextResult& operator=(const OwnedTextResult&) = delete;

  const TextResultRecord* GetRecord() const { return &m_record; }

 private:
  void FillLocalization(const TextResult& result) {
    const BarcodeResultItemImp& item = *result.item;
    m_localization.format = item.GetFormat() & BF_ONED ? BF_ONED : item.GetFormat();
    m_localization.formatName = GetBarcodeFormatName(m_localization.format);
    const CQuadrilateral location = item.GetLocation();
    std::ranges::copy(location.points, m_localization.points);
    m_localization.angle = item.GetAngle();
    m_localization.moduleSize = item.GetModuleSize();
    // The page that the file loader numbered, and 0 for a buffer, rather than 0 for every record: a caller could not
    // tell otherwise on which page of a file a barcode was found.
    m_localization.pageNumber = result.pageNumber;
    // Constant strings rather than buffers of the record's own: a caller reads them and never frees them, and they
    // outlive the array all the same.
    m_localization.regionName = "regionName";
    m_localization.documentName = "docName";
    m_localization.confidence = std::clamp(item.GetConfidence(), 0, 100);
    result.orientation.CopyValuesTo(m_localization.transform);
  }

  std::string m_text;
  std::vector<uint8_t> m_bytes;
  std::unique_ptr<CBarcodeDetails> m_details;
  LocalizationRecord m_localization{};
  ExtendedResultRecord m_extended{};
  const ExtendedResultRecord* m_extendedPointer = &m_extended;
  TextResultRecord m_record{};
};

// The array a caller gets owns its own copy of every record and everything they point to, made from the reader's
// result items, so each call gives an independent array and it is freed whole; no record is copied or freed alone.
// Hence no `FreeTextResult`: a record is never freed alone, only with its array.
struct OwnedTextResultArray : tagTextResultArray {
  std::deque<OwnedTextResult> owned;
  std::vector<const TextResultRecord*> records;
};

}  // namespace

// The maps are written out rather than fitted to the four corners, and the page's size comes from its decoded image
// instead of a bitmap header: the loader hands pages already decoded.
Matrix3 PageOrientationMatrix(int orientation, int width, int height) {
  const double w = width;
  const double h = height;
  const Matrix3 kByTag[] = {
      {{-1, 0, w, 0, 1, 0, 0, 0, 1}},   // 2: mirrored left to right
      {{-1, 0, w, 0, -1, h, 0, 0, 1}},  // 3: half a turn
      {{1, 0, 0, 0, -1, h, 0, 0, 1}},   // 4: mirrored top to bottom
      {{0, 1, 0, 1, 0, 0, 0, 0, 1}},    // 5: transposed
      {{0, -1, h, 1, 0, 0, 0, 0, 1}},   // 6: a quarter turn clockwise
      {{0, -1, h, -1, 0, w, 0, 0, 1}},  // 7: transposed along the other diagonal
      {{0, 1, 0, -1, 0, w, 0, 0, 1}},   // 8: a quarter turn counter-clockwise
  };
  return orientation >= 2 && orientation <= 8 ? kByTag[orientation - 2] : Matrix3();
}

tagTextResultArray* CreateTextResultArray(std::span<const TextResult> results) {
  auto array = std::make_unique<OwnedTextResultArray>();
  for (const TextResult& result : results) array->records.push_back(array->owned.emplace_back(result).GetRecord());
  array->count = static_cast<int>(results.size());
  array->results = results.empty() ? nullptr : array->records.data();
  return array.release();
}

void DestroyTextResultArray(tagTextResultArray* results) { delete static_cast<OwnedTextResultArray*>(results); }

}  // namespace quorvex::qcr
