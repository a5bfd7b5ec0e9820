#include "codemodel/decoded_barcode.h"

#include <gmock/gmock.h>

#include <string>
#include <tuple>

#include "codec/result.h"
#include "platform/params/barcode_format_setting.h"
#include "platform/pipeline/phase_cache.h"
#include "platform/pipeline/source_image.h"
#include "quorvex/intermediate_results.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;
using namespace intermediate_results;

codec::Result ResultOf(uint64_t format, const std::string& text) {
  return {text, {text.begin(), text.end()}, {}, {{10, 10}, {50.9f, 10.0f}, {50, 30}, {10, 30}}, format, 3};
}

TEST(DecodedBarcode, ConvertsEachStretchOfTextFromItsOwnCharacterSet) {
  const struct {
    std::string bytes;
    std::vector<codec::EciSegment> segments;
    std::string text;
  } kCases[] = {{"\xE9", {}, "é"},
                {"\xE9-\xC3\xA9", {{26, 2, 2}}, "é-é"},
                {std::string("a\0b", 3), {}, "ab"},
                {"ab", {{3, 1, 9}, {3, 7, 1}}, "ab"},
                {"", {}, ""},
                // The whole text gives way to the warning, however much of it converted.
                {"ab",
                 {{3, 0, 1}, {14, 1, 1}},
                 "Warning: Unknown character encoding. Retrieve raw bytes and decode accordingly."},
                // A sequence that the character set cannot map stays in the text as a replacement character.
                {"a\xFF", {{26, 0, 2}}, "a\uFFFD"}};
  for (const auto& c : kCases) {
    codec::Result result = ResultOf(BF_QR_CODE, c.bytes);
    result.eciSegments = c.segments;
    const DecodeBarcodeObject barcode(nullptr, result, false);
    EXPECT_EQ(barcode.data.text, c.text);
    EXPECT_EQ(barcode.GetBytesLength(), std::ssize(c.bytes));
  }
}

// The segments are listed as the decoder gave them, each with the name of its character set ("" for none): the
// ISO 8859-1 stretch that the conversion puts before the first segment is not one of them.
TEST(DecodedBarcode, ListsItsSegmentsAsTheDecoderGaveThem) {
  codec::Result result = ResultOf(BF_QR_CODE,
                                  "ab\xC3\xA9"
                                  "c");
  result.eciSegments = {{26, 2, 3}};
  const DecodeBarcodeObject utf8(nullptr, result, false);
  EXPECT_EQ(utf8.data.text, "ab\u00E9c");
  ASSERT_EQ(utf8.GetECISegmentsCount(), 1);
  const CECISegment& segment = *utf8.GetECISegment(0);
  EXPECT_EQ(std::tuple(segment.eciValue, std::string(segment.charsetName), segment.start, segment.length),
            std::tuple(26, std::string("UTF-8"), 2, 3));

  result.eciSegments = {{3, 0, 2}, {14, 2, 3}};
  const DecodeBarcodeObject unknown(nullptr, result, false);
  ASSERT_EQ(unknown.GetECISegmentsCount(), 2);
  EXPECT_STREQ(unknown.GetECISegment(0)->charsetName, "ISO-8859-1");
  EXPECT_STREQ(unknown.GetECISegment(1)->charsetName, "");
}

TEST(DecodedBarcode, ListsOnlyTheCharactersThatALinearCodeHas) {
  codec::Result result = ResultOf(BF_CODABAR, "123");
  result.oneDDetails.startCharacter = 'A';
  result.oneDDetails.checkDigits[0] = '7';
  const DecodeBarcodeObject barcode(nullptr, result, false);
  const auto copy = dynamic_cast<const COneDCodeDetails&>(*barcode.GetDetails());
  EXPECT_THAT(std::vector(copy.startChars.begin(), copy.startChars.end()), ElementsAre('A'));
  EXPECT_THAT(std::vector(copy.checkDigits.begin(), copy.checkDigits.end()), ElementsAre('7'));
  EXPECT_EQ(copy.stopChars.data(), nullptr);
  EXPECT_EQ(DecodeBarcodeObject(nullptr, ResultOf(BF_MICRO_QR, "1"), false).GetDetails(), nullptr);
}

// Check-digit bytes of 10 stand for no digit: the first one ends the list, so a second digit alone is not kept.
TEST(DecodedBarcode, ListsTheCheckDigitsUpToTheFirstMissingOne) {
  constexpr uint8_t kNone = codec::OneDDetails::kNoCheckDigit;
  const struct {
    std::array<uint8_t, 2> digits;
    std::string listed;
  } kCases[] = {{{kNone, kNone}, ""}, {{'x', kNone}, "x"}, {{kNone, 'x'}, ""}, {{'1', '2'}, "12"}};
  for (const auto& c : kCases) {
    codec::Result result = ResultOf(BF_CODE_39, "1");
    result.oneDDetails.checkDigits = c.digits;
    const DecodeBarcodeObject barcode(nullptr, result, false);
    const auto& details = dynamic_cast<const COneDCodeDetails&>(*barcode.GetDetails());
    EXPECT_EQ(std::string(details.checkDigits.begin(), details.checkDigits.end()), c.listed) << c.listed;
    EXPECT_EQ(details.startChars.data(), nullptr);
  }
}

// The first reading is partial only for bars that gave no text; further readings follow it in order, missing ones
// left out. A barcode made empty is sure of itself and has no readings.
TEST(DecodedBarcode, TypesItsReadingsByWhatTheDecoderGave) {
  const struct {
    uint64_t format;
    std::string text;
    ExtendedBarcodeResultType first;
  } kCases[] = {{BF_CODE_128, "", EBRT_PARTIAL_RESULT},
                {BF_QR_CODE, "", EBRT_STANDARD_RESULT},
                {BF_CODE_128, "a", EBRT_STANDARD_RESULT}};
  for (const auto& c : kCases) {
    codec::Result result = ResultOf(c.format, c.text);
    result.extraResults = {nullptr, MakeRef<codec::Result>(ResultOf(BF_EAN_13, "1")), nullptr,
                           MakeRef<codec::Result>(ResultOf(BF_TWO_DIGIT_ADD_ON, "12"))};
    const DecodeBarcodeObject barcode(nullptr, result, false);
    ASSERT_EQ(barcode.GetExtendedBarcodeResultsCount(), 3) << c.text;
    EXPECT_EQ(barcode.extendedResults[0]->GetExtendedBarcodeResultType(), c.first) << c.format << c.text;
    EXPECT_STREQ(barcode.extendedResults[1]->GetText(), "1");
    EXPECT_STREQ(barcode.extendedResults[2]->GetText(), "12");
    for (int i = 1; i < 3; ++i)
      EXPECT_EQ(barcode.extendedResults[i]->GetExtendedBarcodeResultType(), EBRT_CANDIDATE_RESULT);
  }
  const DecodeBarcodeObject empty;
  EXPECT_EQ(empty.GetConfidence(), 100);
  EXPECT_EQ(empty.GetExtendedBarcodeResultsCount(), 0);
  EXPECT_EQ(empty.GetDetails(), nullptr);
}

// Edge contrast over grids of 10 x 30 pixels: the contrast sum in percent of 255 levels on every edge pixel, at most
// 100. A single column has no right-hand end cell, so the first row's cell counts once per pair of rows.
TEST(DecodedBarcode, MeasuresTheEdgeContrastOfItsModules) {
  const struct {
    int columns, rows;
    std::vector<int> set;  // cells in row order
    int contrastSum;
    int contrast;
  } kCases[] = {
      // L = 1, 0, 1 down one column: 2 end cells, 2 changes and the first cell twice: 6 edges of 10 pixels.
      {1, 3, {1}, 30 * 255, 50},
      {1, 3, {1}, 120 * 255, 100},
      // Light 2 x 3 grid: 4 end cells, 2 row pairs of 2 end cells: 8 edges of 10 pixels; no change across.
      {2, 3, {}, 20 * 255, 50},
      // One dark corner: a change across of 30 / 3 pixels, and 6 edges down of 10 / 2 pixels.
      {2, 3, {0}, 20 * 255, 50},
  };
  for (const auto& c : kCases) {
    codec::Result grid("a", {}, {}, {{0, 0}, {10, 0}, {10, 30}, {0, 30}}, BF_DATAMATRIX, 10, 10, 30);
    grid.moduleMatrix = codec::BitMatrix(c.columns, c.rows);
    for (const int cell : c.set) grid.moduleMatrix.set(cell % c.columns, cell / c.columns);
    grid.contrastSum = c.contrastSum;
    EXPECT_EQ(DecodeBarcodeObject(nullptr, grid, true).extendedResults[0]->GetEdgeContrast(), c.contrast)
        << c.columns << 'x' << c.rows << ' ' << c.contrastSum;
  }
}

TEST(DecodedBarcode, MapsItsReadingsIntoAnotherImageWithoutTouchingTheOriginal) {
  const DecodeBarcodeObject barcode(nullptr, ResultOf(BF_CODE_128, "x"), false);
  const DecodeBarcodeObject mapped(nullptr, barcode, Matrix3::Scaling(0.1, 0.1), nullptr);
  EXPECT_EQ(mapped.GetVertex(2), QVPoint(5, 3));
  EXPECT_EQ(mapped.GetModuleSize(), 1);
  EXPECT_EQ(mapped.extendedResults[0]->GetVertex(2), QVPoint(5, 3));
  EXPECT_EQ(barcode.extendedResults[0]->GetVertex(1), QVPoint(50, 10));
  // Module sizes are rounded, halves away from zero: 3 halved is 2.
  EXPECT_EQ(DecodeBarcodeObject(nullptr, barcode, Matrix3::Scaling(0.5, 0.5), nullptr).GetModuleSize(), 2);
}

// The readings that a joined add-on brings are placed on the host's source image, each in the coordinates of the
// barcode it was read from, and the host's box grows over the add-on.
TEST(DecodedBarcode, AJoinedAddOnsReadingsLieOnTheHostsImage) {
  QVDataManagerPool pool;
  const auto picture = [&pool] { return MakeRef<QVSourceImageObject>(QVMatrix(100, 300, 255), &pool, 0); };
  const auto reading = [](QVRef<QVSourceImageObject> source, const char* text, QVRect r, uint64_t format) {
    auto barcode = MakeRef<DecodeBarcodeObject>();
    barcode->InitWithFormat(source, MakeRef<QVRegionImageInfo>(QVMatrix(100, 300)), text, {},
                            QV_Quad({r.x, r.y}, {r.Right(), r.y}, {r.Right(), r.Bottom()}, {r.x, r.Bottom()}), format,
                            2);
    barcode->extendedResults = {MakeRef<ExtendedDecodeBarcodeObject>(*barcode, EBRT_STANDARD_RESULT)};
    return barcode;
  };
  const auto host = reading(picture(), "1234567", {10, 10, 190, 60}, BF_EAN_8);
  const auto addOn = reading(picture(), "12", {215, 10, 60, 60}, BF_TWO_DIGIT_ADD_ON);
  host->AttachAddOn(*addOn);
  // The host's box reaches out over the add-on: its right edge moves onto the add-on's.
  EXPECT_EQ(host->GetVertex(1), addOn->GetVertex(1));
  EXPECT_EQ(host->GetVertex(2), addOn->GetVertex(2));
  EXPECT_EQ(host->GetVertex(0), QVPoint(10, 10));
  ASSERT_EQ(host->extendedResults.size(), 3u);
  for (const auto& part : host->extendedResults) EXPECT_EQ(part->GetSourceImageObject(), host->GetSourceImageObject());
  EXPECT_EQ(host->extendedResults[1]->GetRegionImageInfo(), host->GetRegionImageInfo());
  EXPECT_EQ(host->extendedResults[2]->GetRegionImageInfo(), addOn->GetRegionImageInfo());
  EXPECT_EQ(host->extendedResults[2]->GetVertex(0), QVPoint(215, 10));
  EXPECT_EQ(host->extendedResults[2]->GetExtendedBarcodeResultType(), EBRT_PARTIAL_RESULT);
}

// A copy or a mapped copy takes its details from the format: where the barcode holds none for its format (set after
// it was made), the copy has default ones; formats without details have none.
// Detail records own their arrays: a copy has its own, and an assignment replaces them, emptiness included.
TEST(DetailRecords, CopyWhatTheyOwnAndStartAtTheirDefaults) {
  const CQRCodeDetails fresh;
  EXPECT_EQ(fresh.errorCorrectionLevel, QRECL_ERROR_CORRECTION_H);
  EXPECT_EQ(fresh.rows, -1);
  EXPECT_EQ(fresh.totalPages, -1);
  EXPECT_EQ(fresh.parity, 0xFF);
  EXPECT_EQ(fresh.dataMask, 0);
  EXPECT_TRUE(fresh.codewords.empty());

  CQRCodeDetails owner;
  owner.codewords.Assign(std::vector<unsigned char>{1, 2, 3});
  const CQRCodeDetails copy = owner;
  ASSERT_EQ(copy.codewords.size(), 3u);
  EXPECT_NE(copy.codewords.data(), owner.codewords.data());
  owner = fresh;
  EXPECT_EQ(owner.codewords.data(), nullptr);

  CPDF417Details withArray;
  withArray.codewords.Assign(std::vector<int>{900, 1});
  withArray = CPDF417Details();
  EXPECT_EQ(withArray.codewords.data(), nullptr);
  EXPECT_EQ(withArray.codewords.size(), 0u);
  EXPECT_EQ(CDataMatrixDetails().dataRegionCount, -1);
  EXPECT_EQ(CAztecDetails().layerCount, -1);
}

// Each record keeps its constructor's arguments in their order, and each left out defaults to -1, but the QR
// error-correction level, whose default is 0.
TEST(DetailRecords, KeepTheirArgumentsInOrderWithMinusOneForEachLeftOut) {
  const auto fields = [](const auto& d) {
    using D = std::decay_t<decltype(d)>;
    if constexpr (std::is_same_v<D, CQRCodeDetails>) {
      return std::vector<int>{d.rows, d.columns, d.errorCorrectionLevel, d.version, d.model,
                              d.mode, d.page,    d.totalPages,           d.parity,  d.dataMask};
    } else if constexpr (std::is_same_v<D, CPDF417Details>) {
      return std::vector<int>{d.rows, d.columns, d.errorCorrectionLevel, d.hasLeftRowIndicator, d.hasRightRowIndicator};
    } else if constexpr (std::is_same_v<D, CDataMatrixDetails>) {
      return std::vector<int>{d.rows, d.columns, d.dataRegionRows, d.dataRegionColumns, d.dataRegionCount};
    } else {
      return std::vector<int>{d.rows, d.columns, d.layerCount};
    }
  };
  EXPECT_THAT(fields(CQRCodeDetails()), ElementsAre(-1, -1, 0, -1, -1, -1, -1, -1, 0xFF, 0));
  EXPECT_THAT(fields(CQRCodeDetails(21, 22, QRECL_ERROR_CORRECTION_Q, 1, 2, 3, 4, 5, 0x1A7)),
              ElementsAre(21, 22, 3, 1, 2, 3, 4, 5, 0xA7, 0));
  EXPECT_THAT(fields(CPDF417Details()), ElementsAre(-1, -1, -1, -1, -1));
  EXPECT_THAT(fields(CPDF417Details(9, 4, 2, 1, 0)), ElementsAre(9, 4, 2, 1, 0));
  EXPECT_THAT(fields(CDataMatrixDetails()), ElementsAre(-1, -1, -1, -1, -1));
  EXPECT_THAT(fields(CDataMatrixDetails(32, 30, 14, 12, 4)), ElementsAre(32, 30, 14, 12, 4));
  EXPECT_THAT(fields(CAztecDetails()), ElementsAre(-1, -1, -1));
  EXPECT_THAT(fields(CAztecDetails(19, 17, -2)), ElementsAre(19, 17, -2));
}

// Assigning a record to itself leaves its arrays where they are, so a pointer a caller took into one stays valid.
TEST(DetailRecords, AssignedToThemselvesKeepTheirArrays) {
  COneDCodeDetails linear;
  linear.checkDigits.Assign(std::vector<unsigned char>{'1', '2'});
  CQRCodeDetails qr;
  qr.codewords.Assign(std::vector<unsigned char>{7, 8, 9});
  const unsigned char* digits = linear.checkDigits.data();
  const unsigned char* codewords = qr.codewords.data();
  auto& linearAgain = linear;
  auto& qrAgain = qr;
  linear = linearAgain;
  qr = qrAgain;
  EXPECT_EQ(linear.checkDigits.data(), digits);
  EXPECT_EQ(qr.codewords.data(), codewords);
  EXPECT_THAT(std::vector(qr.codewords.begin(), qr.codewords.end()), ElementsAre(7, 8, 9));
}

TEST(DecodedBarcode, CopiesHoldTheDetailsOfTheirFormat) {
  const struct {
    uint64_t made;  // the format of the decoder's result, 0 for a barcode made empty
    uint64_t format;
    bool copyHasDetails;
  } kCases[] = {{0, BF_CODE_128, true},
                {0, BF_AZTEC, true},
                {BF_CODE_128, BF_AZTEC, true},
                {0, BF_MICRO_QR, false},
                {BF_CODE_128, BF_MAXICODE, false}};
  for (const auto& c : kCases) {
    DecodeBarcodeObject barcode =
        c.made != 0 ? DecodeBarcodeObject(nullptr, ResultOf(c.made, "1"), false) : DecodeBarcodeObject();
    barcode.SetFormat(c.format);
    ASSERT_EQ(barcode.GetDetails(), nullptr) << c.format;
    const DecodeBarcodeObject copy(barcode);
    const DecodeBarcodeObject mapped(nullptr, barcode, Matrix3::Scaling(2, 2), nullptr);
    for (const DecodeBarcodeObject* made : {&copy, &mapped}) {
      EXPECT_EQ(made->GetDetails() != nullptr, c.copyHasDetails) << c.made << ' ' << c.format;
    }
    if (c.format == BF_AZTEC) {
      const auto* details = dynamic_cast<const CAztecDetails*>(copy.GetDetails());
      ASSERT_NE(details, nullptr) << c.made;
      EXPECT_EQ(details->layerCount, -1);
    }
  }
}

// A copy keeps the votes, rank and flags of what was read, but owns its readings and is judged again by whoever
// receives it; re-initialising a barcode clears all of them.
TEST(DecodedBarcode, ACopyKeepsItsVotesAndFlagsAndOwnsItsReadings) {
  codec::Result result = ResultOf(BF_CODE_128, "AB");
  result.readCount = 3;
  result.linkageFlag = true;
  DecodeBarcodeObject barcode(nullptr, result, false);
  barcode.decoderRank = 2;
  barcode.secondaryFlag = true;
  barcode.specJudged = true;

  const DecodeBarcodeObject copy(barcode);
  EXPECT_EQ(copy.readCount, 3);
  EXPECT_EQ(copy.decoderRank, 2);
  EXPECT_TRUE(copy.secondaryFlag);
  EXPECT_TRUE(copy.linkageFlag);
  EXPECT_FALSE(copy.specJudged);
  ASSERT_EQ(copy.GetExtendedBarcodeResultsCount(), 1);
  EXPECT_NE(copy.extendedResults[0].get(), barcode.extendedResults[0].get());
  copy.extendedResults[0]->SetConfidence(7);
  EXPECT_EQ(barcode.extendedResults[0]->GetConfidence(), 100);

  barcode.SetConfidence(40);
  barcode.InitWithFormat(nullptr, nullptr, "CD", {'C', 'D'}, QV_Quad(), BF_CODE_39, 2);
  EXPECT_EQ(barcode.GetConfidence(), 100);
  EXPECT_STREQ(barcode.GetFormatString(), GetBarcodeFormatName(BF_CODE_39));
  EXPECT_EQ(barcode.readCount, 1);
  EXPECT_EQ(barcode.decoderRank, 0);
  EXPECT_FALSE(barcode.secondaryFlag || barcode.linkageFlag || barcode.specJudged);
}

TEST(DecodedBarcode, TakesNoPlaceFromAResultWithTooFewPoints) {
  codec::Result result = ResultOf(BF_PDF417, "");
  result.points.resize(2);
  EXPECT_EQ(DecodeBarcodeObject(nullptr, result, true).GetArea(), 0);
}

TEST(DeformationResistedBarcode, DeletesEachOwnedImageOnce) {
  static std::vector<const CImageData*> deleted;
  deleted.clear();
  const auto note = [](const CImageData* image) { deleted.push_back(image); };
  const CImageData images[3];
  {
    CDeformationResistedBarcode first(&images[0], note, {}, 0);
    first.SetImageData(&images[0], note);
    first.SetImageData(&images[1], note);
    first = CDeformationResistedBarcode(&images[2], note, {}, 0);
    const CDeformationResistedBarcode second = std::move(first);
  }
  EXPECT_THAT(deleted, ElementsAre(&images[0], &images[1], &images[2]));
}

TEST(DeformationResistedBarcode, ANullDeleterEndsOwnershipAndAMoveCarriesEveryField) {
  static int deletions = 0;
  deletions = 0;
  const auto count = [](const CImageData*) { ++deletions; };
  const CImageData image;
  const CQuadrilateral location{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}};
  {
    CDeformationResistedBarcode owner(&image, count, location, BF_QR_CODE);
    owner.SetImageData(&image, nullptr);
    CDeformationResistedBarcode moved;
    moved = std::move(owner);
    EXPECT_EQ(moved.GetImageData(), &image);
    EXPECT_EQ(moved.GetLocation(), location);
    EXPECT_EQ(moved.GetFormat(), BF_QR_CODE);
  }
  EXPECT_EQ(deletions, 0);

  const CCandidateBarcodeZone zone;
  EXPECT_EQ(zone.GetPossibleFormats(), 0u);
  EXPECT_EQ(zone.GetLocation(), CQuadrilateral{});
}

}  // namespace
}  // namespace quorvex::qcr
