// The library as an application sees it.

#include <gmock/gmock.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "platform/core/log.h"
#include "platform/imaging/image_file.h"
#include "platform/params/barcode_format_setting.h"
#include "results/text_results.h"
#include "support/corners.h"
#include "support/function_log.h"
#include "support/hostile_pictures.h"
#include "support/reading.h"
#include "support/scenes.h"
#include "support/temporary_directory.h"

namespace quorvex::test {
namespace {

using qcr::CBarcodeReader;
using testing::ElementsAre;
using testing::SizeIs;

// Copies the matrix into an 8-bit Leptonica picture, lends that to the callback and destroys it
// afterwards. The callback must neither keep nor destroy the pointer. Sizes go in as width and
// height, so the columns come first.
void WriteWithLeptonica(const QVMatrix& gray, const std::function<void(PIX*)>& write) {
  PIX* pix = pixCreate(gray.GetCols(), gray.GetRows(), 8);
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) pixSetPixel(pix, x, y, gray.at(x, y));
  }
  write(pix);
  pixDestroy(&pix);
}

// The generator is default-seeded, so each call starts the same sequence and the tests that lean
// on slow noise get the same picture in each run. The lambda is mutable because drawing a number
// changes the generator it holds.
QVMatrix Noise(int side) {
  return Painted(side, side, [random = std::mt19937()](int, int) mutable { return random(); });
}

// GoogleTest builds a new fixture for each test, so no template, record or file passes from one
// test to the next. Whatever a test loads replaces the default template for that test alone.
class Reader : public testing::Test {
 protected:
  // An ASSERT macro returns from its function and so cannot stand in a constructor. A failed load
  // is therefore reported here while the test body still runs.
  Reader() { EXPECT_EQ(reader.InitRuntimeSettingsWithFile(QUORVEX_SOURCE_DIR "/templates/default.json"), kOk); }

  // Inside the fixture this name hides the free Decode that takes the reader as its first
  // argument. The stride comes from the matrix, as its rows may be wider than its pixels. A null
  // template name is passed on as it is.
  int Decode(const QVMatrix& gray, const char* templateName = "") {
    return reader.DecodeBuffer(gray.ptr(0), gray.GetCols(), gray.GetRows(), gray.GetWidthStep(), IPF_GRAYSCALE,
                               templateName);
  }
  // The file name has no extension, so nothing but the content can tell the reader what type of
  // file it gets.
  int DecodeFileOf(std::string_view content) { return reader.DecodeFile(directory.Write("image", content).c_str()); }

  CBarcodeReader reader;
  TemporaryDirectory directory;
  // The rows come first: 40 high and 60 wide, which is why the raw buffer calls below pass 60, 40
  // and a stride of 60. It holds no code, so decoding it gives kOk and no readings.
  const QVMatrix blank{40, 60, 255};
};

TEST_F(Reader, ReportsWhatAndWhereAFileHolds) {
  // The symbol holds the single byte E9 for the accented letter. The reading must give that byte
  // back untouched in its bytes, but the letter as UTF-8 in its text.
  const Picture picture = Turned(QrCode("caf\xE9"), 90);
  ASSERT_TRUE(QVMatrixWrite(picture.gray, directory.Path("code.png")));
  ASSERT_EQ(reader.DecodeFile(directory.Path("code.png").c_str()), kOk);

  const Readings readings = FetchReadings(reader);
  ASSERT_THAT(TextsOf(readings), ElementsAre("café"));
  EXPECT_EQ(readings[0].format, BF_QR_CODE);
  EXPECT_EQ(readings[0].bytes, "caf\xE9");
  EXPECT_NEAR(readings[0].angle, 90, 1);
  EXPECT_EQ(readings[0].moduleSize, kScenePixelsPerModule);
  ExpectCorners(readings[0].points, picture.corners, 3);
}

// The caller owns the array from GetAllTextResults until it passes it to FreeTextResults. The
// first array is therefore read only after a second decode has run and the second array has been
// freed, either of which would spoil records that were shared.
TEST_F(Reader, HandsOutRecordsThatOutliveTheNextDecode) {
  ASSERT_EQ(Decode(Code128("first").gray), kOk);
  qcr::tagTextResultArray* first = nullptr;
  ASSERT_EQ(reader.GetAllTextResults(&first), kOk);
  ASSERT_EQ(Decode(blank), kOk);
  qcr::tagTextResultArray* second = nullptr;
  ASSERT_EQ(reader.GetAllTextResults(&second), kOk);
  // A decode that finds nothing still hands out an array, with count 0 and a null list, so a
  // caller can test the count without first testing the pointer.
  EXPECT_EQ(second->count, 0);
  EXPECT_EQ(second->results, nullptr);
  CBarcodeReader::FreeTextResults(&second);
  EXPECT_EQ(second, nullptr);
  // The call before has set the pointer to null. Freeing it once more must do nothing.
  CBarcodeReader::FreeTextResults(&second);

  ASSERT_EQ(first->count, 1);
  const qcr::TextResultRecord& record = *first->results[0];
  EXPECT_STREQ(record.formatName, "CODE_128");
  // The place record names the group of the format while the result record names the format
  // itself, so the same code is CODE_128 in one and ONED in the other.
  EXPECT_STREQ(record.localization->formatName, "ONED");
  EXPECT_STREQ(reinterpret_cast<const char*>(record.extended[0]->bytes), "first");
  EXPECT_NE(dynamic_cast<const qcr::COneDCodeDetails*>(record.details), nullptr);
  CBarcodeReader::FreeTextResults(&first);
}

// Records carry default details of the class that the format's group names, whatever the decoder found, and a buffer
// gives page 0 and the identity transform; the one reading repeats the record's format, bytes and confidence.
TEST_F(Reader, GivesEachRecordTheDefaultDetailsOfItsFormat) {
  using Check = std::function<bool(const qcr::CBarcodeDetails*)>;
  // Builds a check that the details are of type T and that each listed field equals -1. The
  // type_identity argument is there just to let T be deduced. The -1 is converted to the field's
  // own type first, so a bool field would have to be true and an unsigned one would have to hold
  // its largest value.
  auto isDefault = []<typename T>(std::type_identity<T>, auto... fields) -> Check {
    return [=](const qcr::CBarcodeDetails* details) {
      // The cast gives null both for null details and for details of another class, so either
      // fails the check instead of being dereferenced.
      const auto* typed = dynamic_cast<const T*>(details);
      return typed && ((typed->*fields == decltype(typed->*fields)(-1)) && ...);
    };
  };
  const Check none = [](const qcr::CBarcodeDetails* details) { return details == nullptr; };
  const Check oneD = [](const qcr::CBarcodeDetails* details) {
    const auto* typed = dynamic_cast<const qcr::COneDCodeDetails*>(details);
    return typed && typed->startChars.empty() && typed->stopChars.empty() && typed->checkDigits.empty() &&
           typed->startPatternRange[1] == 0 && typed->endPatternRange[1] == 0;
  };
  // The defaults here are not all -1: the error correction level and the data mask are 0 and the
  // parity is 0xFF. That is why this class has a check of its own instead of one from isDefault.
  const Check qr = [](const qcr::CBarcodeDetails* details) {
    const auto* typed = dynamic_cast<const qcr::CQRCodeDetails*>(details);
    return typed && typed->rows == -1 && typed->columns == -1 && typed->errorCorrectionLevel == 0 &&
           typed->version == -1 && typed->model == -1 && typed->mode == -1 && typed->page == -1 &&
           typed->totalPages == -1 && typed->parity == 0xFF && typed->dataMask == 0 && typed->codewords.empty();
  };
  using qcr::CDataMatrixDetails;
  using qcr::CPDF417Details;
  // The format is what the result record must carry, placeFormat and placeName what its
  // localization must carry. They differ just for Code 39, which is placed under the linear group.
  // Micro QR keeps a name of its own and gets no details at all, unlike QR.
  const struct Case {
    int symbology;
    BarcodeFormat format;
    BarcodeFormat placeFormat;
    const char* placeName;
    Check details;
  } kCases[] = {
      {BARCODE_CODE39, BF_CODE_39, BF_ONED, "ONED", oneD},
      {BARCODE_QRCODE, BF_QR_CODE, BF_QR_CODE, "QR_CODE", qr},
      {BARCODE_MICROQR, BF_MICRO_QR, BF_MICRO_QR, "MICRO_QR", none},
      {BARCODE_DATAMATRIX, BF_DATAMATRIX, BF_DATAMATRIX, "DATAMATRIX",
       isDefault(std::type_identity<CDataMatrixDetails>(), &CDataMatrixDetails::rows, &CDataMatrixDetails::columns,
                 &CDataMatrixDetails::dataRegionRows, &CDataMatrixDetails::dataRegionColumns,
                 &CDataMatrixDetails::dataRegionCount)},
      {BARCODE_PDF417, BF_PDF417, BF_PDF417, "PDF417",
       isDefault(std::type_identity<CPDF417Details>(), &CPDF417Details::rows, &CPDF417Details::columns,
                 &CPDF417Details::errorCorrectionLevel, &CPDF417Details::hasLeftRowIndicator,
                 &CPDF417Details::hasRightRowIndicator)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.placeName);
    // One reader serves all the cases, so each decode must also replace the records of the format
    // before it.
    ASSERT_EQ(Decode(DrawSymbol({.symbology = c.symbology, .data = "AB12"}, 4).gray), kOk);
    qcr::tagTextResultArray* results = nullptr;
    ASSERT_EQ(reader.GetAllTextResults(&results), kOk);
    ASSERT_EQ(results->count, 1);
    const qcr::TextResultRecord& record = *results->results[0];
    const qcr::LocalizationRecord& place = *record.localization;
    EXPECT_EQ(record.format, c.format);
    EXPECT_STREQ(record.formatName, GetBarcodeFormatName(c.format));
    EXPECT_EQ(place.format, c.placeFormat);
    EXPECT_STREQ(place.formatName, c.placeName);
    EXPECT_TRUE(c.details(record.details));
    EXPECT_EQ(place.pageNumber, 0);
    // Nine numbers, row by row, of a 3 by 3 matrix with ones on its diagonal.
    EXPECT_THAT(place.transform, ElementsAre(1, 0, 0, 0, 1, 0, 0, 0, 1));
    EXPECT_STREQ(place.regionName, "regionName");
    EXPECT_STREQ(place.documentName, "docName");
    ASSERT_EQ(record.extendedCount, 1);
    const qcr::ExtendedResultRecord& reading = *record.extended[0];
    EXPECT_EQ(reading.format, c.format);
    // The extended record has a details pointer of its own, which must meet the same check as the
    // one in the outer record.
    EXPECT_TRUE(c.details(reading.details));
    EXPECT_EQ(reading.confidence, place.confidence);
    EXPECT_EQ(reading.imageValue, -1);
    // The comparison takes one byte more than byteCount says: AB12 counts 4 bytes, and the fifth
    // must be a zero. This terminator is what lets callers treat the bytes as a C string.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(record.bytes), record.byteCount + 1),
              std::string_view("AB12", 5));
    CBarcodeReader::FreeTextResults(&results);
  }
}

// The linear formats outside the linear group still get one-dimensional details, under their own name in the place
// record; a confidence is held to 0..100; a reading without bytes points to none.
TEST(TextResults, ChooseDetailsByFormatAndHoldConfidenceAndBytesToTheirRange) {
  // The confidences 120 and -5 lie outside the range and must come out as 100 and 0, while 50
  // passes unchanged. MSI stands for the linear formats inside the group, so its place is named
  // ONED, and MaxiCode for those that get no details.
  const struct {
    BarcodeFormat format;
    int confidence, clamped;
    bool oneD;
    const char* bytes;
    const char* placeName;
  } kCases[] = {{BF_CODE_32, 120, 100, true, "x", "CODE_32"},
                {BF_MATRIX_25, -5, 0, true, "", "MATRIX_25"},
                {BF_MSI_CODE, 50, 50, true, "x", "ONED"},
                {BF_MAXICODE, 50, 50, false, "x", "MAXICODE"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.placeName);
    // The result is put together by hand, without a decode, because a confidence outside the range
    // and an empty reading are easier to set than to provoke.
    qcr::BarcodeResultCommonInfo barcode;
    barcode.data.SetFormat(c.format);
    barcode.data.confidence = c.confidence;
    const std::string_view bytes = c.bytes;
    barcode.data.bytes.assign(bytes.begin(), bytes.end());
    const qcr::TextResult result{MakeRef<qcr::BarcodeResultItemImp>(barcode)};
    // Takes a span over the one result. The array it makes is released through the same function
    // as one that comes from a reader.
    qcr::tagTextResultArray* array = qcr::CreateTextResultArray({&result, 1});
    const qcr::TextResultRecord& record = *array->results[0];
    EXPECT_STREQ(record.localization->formatName, c.placeName);
    EXPECT_EQ(dynamic_cast<const qcr::COneDCodeDetails*>(record.details) != nullptr, c.oneD);
    EXPECT_EQ(record.details == nullptr, !c.oneD);
    EXPECT_EQ(record.localization->confidence, c.clamped);
    EXPECT_EQ(record.extended[0]->confidence, c.clamped);
    EXPECT_EQ(record.byteCount, static_cast<int>(bytes.size()));
    // With no bytes the pointer must be null and not point to an empty string, in the outer record
    // as in the extended one. The MATRIX_25 case covers this with its byteCount of 0.
    EXPECT_EQ(record.bytes == nullptr, bytes.empty());
    EXPECT_EQ(record.extended[0]->bytes == nullptr, bytes.empty());
    CBarcodeReader::FreeTextResults(&array);
  }
}

// The mark alone leaves an empty text; the bytes keep it.
TEST_F(Reader, LeavesAByteOrderMarkOutOfTheText) {
  for (const std::string data : {"\xEF\xBB\xBFmarked", "\xEF\xBB\xBF"}) {
    // ECI 26 declares the content to be UTF-8, in which the three bytes EF BB BF are the byte
    // order mark.
    const Picture picture = DrawSymbol({.symbology = BARCODE_QRCODE, .data = data, .eci = 26}, 4);
    ASSERT_EQ(Decode(picture.gray), kOk);
    const Readings readings = FetchReadings(reader);
    ASSERT_THAT(readings, SizeIs(1));
    // The mark is 3 bytes long. For the data that is nothing else, substr(3) starts exactly at the
    // end, which is allowed and gives an empty string.
    EXPECT_EQ(readings[0].text, data.substr(3));
    EXPECT_EQ(readings[0].bytes, data);
  }
}

TEST_F(Reader, ReadsAColourBufferWithPaddedRows) {
  const QVMatrix gray = Code128("padded").gray;
  // Each row ends in 5 bytes that belong to no pixel: a picture 100 pixels wide would have a
  // stride of 305. A reader that took width times 3 for the stride would shear the bars from row
  // to row.
  const int stride = gray.GetCols() * 3 + 5;
  std::vector<unsigned char> pixels(stride * gray.GetRows());
  for (int y = 0; y < gray.GetRows(); ++y) {
    // Fills the second and third byte of each pixel, green and red in BGR order, and leaves blue
    // at 0. A reader that looked at the first byte alone would see a black picture.
    for (int x = 0; x < gray.GetCols(); ++x) std::fill_n(&pixels[y * stride + x * 3 + 1], 2, gray.at(x, y));
  }
  ASSERT_EQ(reader.DecodeBuffer(pixels.data(), gray.GetCols(), gray.GetRows(), stride, IPF_BGR), kOk);
  EXPECT_THAT(TextsOf(FetchReadings(reader)), ElementsAre("padded"));
}

TEST_F(Reader, NumbersThePagesOfATiff) {
  const std::string path = directory.Path("pages.tif");
  for (const QVMatrix& page : {QrCode("cover").gray, blank, Code128("last").gray}) {
    // The first page creates the file and the later ones are appended. The mode has to be settled
    // before the write, since the write itself makes the file exist.
    const char* mode = std::filesystem::exists(path) ? "a" : "w";
    WriteWithLeptonica(page, [&](PIX* pix) { pixWriteTiff(path.c_str(), pix, IFF_TIFF_ZIP, mode); });
  }
  ASSERT_EQ(reader.DecodeFile(path.c_str()), kOk);
  const Readings readings = FetchReadings(reader);
  ASSERT_THAT(TextsOf(readings), ElementsAre("cover", "last"));
  EXPECT_EQ(readings[0].page, 0);
  // The blank page in between yields no reading but still counts, so the third page is number 2
  // and not 1.
  EXPECT_EQ(readings[1].page, 2);
}

TEST_F(Reader, GivesStoredPointsAndTheWayToTheUprightPicture) {
  // The pixels are stored turned by -90 degrees, and the metadata added below tells a viewer to
  // turn them back. The reader must report points in the stored picture and the mapping to the
  // upright one separately.
  const Picture stored = Turned(QrCode("sideways"), -90);
  std::string jpeg;
  WriteWithLeptonica(stored.gray, [&jpeg](PIX* pix) {
    l_uint8* data = nullptr;
    size_t size = 0;
    // Leptonica allocates the encoded bytes and the caller has to release them with lept_free, so
    // they are copied into the string first.
    pixWriteMemJpeg(&data, &size, pix, 95, 0);
    jpeg.assign(data, data + size);
    lept_free(data);
  });
  // The literal is split before Exif because a hex escape takes in every hex digit that follows
  // it: without the split, the E would become part of the number before it.
  constexpr char kTurnClockwise[] =
      "\xFF\xE1\0\x22"
      "Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0";
  // Position 2 lies just behind the two-byte marker that opens each JPEG. The length is passed
  // because the segment contains zeros, at the first of which a plain C string would end; the 1
  // taken off is the literal's own terminator.
  ASSERT_EQ(DecodeFileOf(jpeg.insert(2, kTurnClockwise, sizeof kTurnClockwise - 1)), kOk);

  const Readings readings = FetchReadings(reader);
  ASSERT_THAT(readings, SizeIs(1));
  ExpectCorners(readings[0].points, stored.corners, 3);
  // Once mapped, the points must fall on the corners of the same symbol drawn without any turn.
  ExpectCorners(readings[0].orientation.Map(readings[0].points), QrCode("sideways").corners, 4);
}

TEST_F(Reader, RefusesBadImagesWithAStatus) {
  // A valid pointer for the calls that test a size, a stride or a format, so that each of them has
  // just one thing wrong with it.
  const unsigned char* pixels = blank.ptr(0);
  EXPECT_EQ(reader.DecodeBuffer(nullptr, 60, 40, 60, IPF_GRAYSCALE), kNullArgument);
  EXPECT_EQ(reader.DecodeBuffer(pixels, 0, 40, 60, IPF_GRAYSCALE), kInvalidImage);
  // A row of 60 RGB pixels needs 180 bytes, so a stride of 60 is refused before rows could overlap
  // or the last ones be read past the buffer.
  EXPECT_EQ(reader.DecodeBuffer(pixels, 60, 40, 60, IPF_RGB), kInvalidImage);
  EXPECT_EQ(reader.DecodeBuffer(pixels, 60, 40, 60, static_cast<ImagePixelFormat>(99)), kUnsupportedPixelFormat);
  EXPECT_EQ(reader.DecodeFile(nullptr), kNullArgument);
  EXPECT_EQ(reader.DecodeFile(directory.Path("missing.png").c_str()), kFileNotFound);
  EXPECT_EQ(DecodeFileOf("plain text, and no picture"), kUnsupportedFileType);
  // The header is that of a greyscale picture and promises 20 times 20, so 400 bytes. The type is
  // thus recognised and the failure comes from the reading, unlike the plain text above.
  EXPECT_EQ(DecodeFileOf("P5 20 20 255 too short"), kImageReadFailed);
  // The signature is enough for a PDF to be accepted, even without any page behind it.
  EXPECT_EQ(DecodeFileOf("%PDF-1.7"), kOk);
  // Shorter than the signature: not taken for a PDF, so the file loader sees it and refuses it.
  EXPECT_EQ(DecodeFileOf("%PD"), kUnsupportedFileType);
  EXPECT_EQ(reader.GetAllTextResults(nullptr), kNullArgument);
  EXPECT_THAT(QC_GetErrorString(kInvalidImage), testing::HasSubstr("larger than 2^28 pixels"));
}

// A refused call still frees the records of the decode before it, so they are never handed out twice.
TEST_F(Reader, DropsThePreviousRecordsEvenWhenItRefusesTheInput) {
  const QVMatrix code = Code128("earlier").gray;
  ASSERT_EQ(Decode(code), kOk);
  ASSERT_THAT(FetchReadings(reader), SizeIs(1));
  EXPECT_EQ(reader.DecodeBuffer(nullptr, 60, 40, 60, IPF_GRAYSCALE), kNullArgument);
  EXPECT_THAT(FetchReadings(reader), SizeIs(0));
  // The refusal above has emptied the reader, so it needs new records before the file path can
  // show that it drops them as well.
  ASSERT_EQ(Decode(code), kOk);
  EXPECT_EQ(reader.DecodeFile(nullptr), kNullArgument);
  EXPECT_THAT(FetchReadings(reader), SizeIs(0));
}

TEST_F(Reader, RefusesBadTemplatesWhenItLoadsThemAndSaysWhere) {
  // The region asks for a task that is defined nowhere. Loading does not follow such names, so the
  // gap shows only when a decode sets the template up.
  const std::string withoutTasks = R"({"PixweaveTemplates": [{"Name": "t", "TargetROIDefNames": ["r"]}],
                                       "TargetROIDefOptions": [{"Name": "r", "TaskNames": ["missing"]}]})";
  // Each case gives the status of the load and that of a decode after it. Text that is not JSON
  // leaves no template to find, whereas a template with a bad value keeps its error, which the
  // decode returns again. An unknown key hinders neither.
  const struct {
    std::string json;
    int loadStatus;
    int decodeStatus;
  } kCases[] = {{"{", kJsonParseFailed, kTemplateNameNotFound},
                {MakeTemplate({.task = R"("ExpectedBarcodesCount": "two")"}), kJsonTypeInvalid, kJsonTypeInvalid},
                {MakeTemplate({.task = R"("ExpectedBarcodesCount": -1)"}), kValueOutOfRange, kValueOutOfRange},
                {MakeTemplate({.localizationModes = R"({"Mode": "LM_NEURAL_NETWORK", "ModelNameArray": []})"}),
                 kJsonValueInvalid, kJsonValueInvalid},
                {MakeTemplate({.task = R"("SomeNewKey": 1)"}), kOk, kOk},
                {withoutTasks, kOk, kValueOutOfRange}};
  for (const auto& c : kCases) {
    // The fixture has loaded the default template already. That the first case ends in
    // kTemplateNameNotFound shows that a failed load does not leave the earlier template in force.
    EXPECT_EQ(LoadTemplate(reader, c.json), c.loadStatus) << c.json;
    EXPECT_EQ(Decode(blank), c.decodeStatus) << c.json;
  }

  char text[200] = "";
  const std::string path = directory.Write("bad.json", MakeTemplate({.task = R"("MaxThreadsInOneTask": 0)"}));
  EXPECT_EQ(reader.InitRuntimeSettingsWithFile(path.c_str(), qcr::CM_OVERWRITE, text, sizeof text), kValueOutOfRange);
  // The pattern has to match the whole message: the path of the setting with its index in the
  // array, then the reason, with the refused value 0 at the end.
  EXPECT_THAT(text, testing::MatchesRegex(R"(BarcodeReaderTaskSettingOptions\[0\]\.MaxThreadsInOneTask: .* 0)"));

  // Too small for the text on purpose: 7 characters and the terminator fit, and the comparison
  // below takes just as many from the full text.
  char message[8];
  EXPECT_EQ(reader.InitRuntimeSettingsWithFile("missing.json", qcr::CM_OVERWRITE, message, sizeof message),
            kFileNotFound);
  EXPECT_EQ(message, std::string(QC_GetErrorString(kFileNotFound), sizeof message - 1));
  // A buffer longer than the text is cleared to its end.
  std::string wide(64, '#');
  EXPECT_EQ(reader.InitRuntimeSettingsWithFile("missing.json", qcr::CM_OVERWRITE, wide.data(), 64), kFileNotFound);
  const std::string notFound = QC_GetErrorString(kFileNotFound);
  // The filler characters make leftovers visible: behind the text, all 64 places must hold zeros
  // and none a #.
  EXPECT_EQ(wide, notFound + std::string(wide.size() - notFound.size(), '\0'));
  EXPECT_EQ(reader.InitRuntimeSettingsWithFile(nullptr), kNullArgument);
  // A new reader has no template, not even a built-in one, so settings must be loaded before the
  // first decode.
  EXPECT_EQ(CBarcodeReader().DecodeBuffer(blank.ptr(0), 60, 40, 60, IPF_GRAYSCALE), kTemplateNameNotFound);
}

TEST_F(Reader, NamesEachUnknownKeyOfTheLastTemplateOnce) {
  // Asks for index 0, 1, 2 and so on until the reader answers with something other than kOk, which
  // is how a caller learns the number of keys.
  const auto unknownKeys = [&] {
    std::vector<std::string> paths;
    char path[256];
    for (int index = 0; reader.GetUnknownTemplateKey(index, path, sizeof path) == kOk; ++index) paths.push_back(path);
    return paths;
  };
  // The base task is read again under the task that builds on it; the keys come in the order of the file.
  ASSERT_EQ(LoadTemplate(reader, R"({
      "PixweaveTemplates": [{"Name": "t", "TargetROIDefNames": ["r"], "Timout": 5}],
      "TargetROIDefOptions": [{"Name": "r", "TaskNames": ["derived"]}],
      "BarcodeReaderTaskSettingOptions": [
        {"Name": "base", "Colour": 1},
        {"Name": "derived", "BaseBarcodeReaderTaskSettingName": "base", "SectionArray": [{"Section":
          "BarcodeDecoding", "StageArray": [{"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_SKIP",
          "Levle": 2}]}]}]}],
      "Extra": {}})"),
            kOk);
  // Colour is expected once and at index 0, the task in which it is written, though the derived
  // task at index 1 takes it over. Keys are reported at any depth, from the top level down to a
  // single mode.
  EXPECT_THAT(unknownKeys(),
              testing::UnorderedElementsAre(
                  "Extra", "PixweaveTemplates[0].Timout", "BarcodeReaderTaskSettingOptions[0].Colour",
                  "BarcodeReaderTaskSettingOptions[1].SectionArray[0].StageArray[0].DeblurModes[0].Levle"));
  char cut[6] = "";
  EXPECT_EQ(reader.GetUnknownTemplateKey(0, cut, sizeof cut), kOk);
  // The buffer of 6 holds 5 characters and the terminator. A path that is too long is cut and
  // still answered with kOk.
  EXPECT_EQ(std::string(cut), unknownKeys()[0].substr(0, sizeof cut - 1));
  EXPECT_EQ(reader.GetUnknownTemplateKey(-1, cut, sizeof cut), kIndexOutOfRange);
  // Four keys were found, so 3 is the last valid index and 4 the first beyond them.
  EXPECT_EQ(reader.GetUnknownTemplateKey(4, cut, sizeof cut), kIndexOutOfRange);

  // A load that fails, and one that meets no unknown key, leave none behind.
  ASSERT_EQ(LoadTemplate(reader, MakeTemplate({.task = R"("Colour": 1, "MaxThreadsInOneTask": 0)"})), kValueOutOfRange);
  // This load was refused for its thread count, yet the unknown key that it met is reported. The
  // list holds that key alone, so the four from the load before are gone.
  EXPECT_THAT(unknownKeys(), ElementsAre("BarcodeReaderTaskSettingOptions[0].Colour"));
  EXPECT_EQ(reader.InitRuntimeSettingsWithFile("missing.json"), kFileNotFound);
  EXPECT_THAT(unknownKeys(), testing::IsEmpty());
  // Puts a key into the list again, so that the load after it has something to clear.
  ASSERT_EQ(LoadTemplate(reader, MakeTemplate({.task = R"("Colour": 1)"})), kOk);
  ASSERT_EQ(LoadTemplate(reader, MakeTemplate({})), kOk);
  EXPECT_THAT(unknownKeys(), testing::IsEmpty());
}

TEST_F(Reader, RunsTheTasksOfTheNamedTemplate) {
  ASSERT_EQ(LoadTemplate(reader, R"({
      "PixweaveTemplates": [{"Name": "matrix", "TargetROIDefNames": ["one"]}, {"Name": "both", "TargetROIDefNames": ["two"]}],
      "TargetROIDefOptions": [{"Name": "one", "TaskNames": ["qr"]}, {"Name": "two", "TaskNames": ["qr", "bars"]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "qr", "BarcodeFormatIds": ["BF_QR_CODE"]},
                                          {"Name": "bars", "BarcodeFormatIds": ["BF_ONED"]}]})"),
            kOk);
  const QVMatrix sheet = Sheet({QrCode("square"), Code128("stripes")});
  // A decode that fails gives an empty list, so it shows up as a mismatch in the expectations
  // below.
  const auto read = [&](const char* name) {
    return Decode(sheet, name) == kOk ? TextsOf(FetchReadings(reader)) : std::vector<std::string>();
  };
  // A null name picks the first template of the file, which is the one that reads QR codes only.
  EXPECT_THAT(read(nullptr), ElementsAre("square"));
  // The order is part of the expectation: the bars come first, although both the sheet and the
  // template list the QR code before them.
  EXPECT_THAT(read("both"), ElementsAre("stripes", "square"));
  EXPECT_THAT(read("matrix"), ElementsAre("square"));
  EXPECT_EQ(Decode(sheet, "neither"), kTemplateNameNotFound);
  // A new file sets its template up afresh, though an earlier one of the same name was set up already.
  ASSERT_EQ(LoadTemplate(reader, R"({"PixweaveTemplates": [{"Name": "matrix", "TargetROIDefNames": ["one"]}],
      "TargetROIDefOptions": [{"Name": "one", "TaskNames": ["bars"]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "bars", "BarcodeFormatIds": ["BF_ONED"]}]})"),
            kOk);
  EXPECT_THAT(read("matrix"), ElementsAre("stripes"));
  // The set-up is logged at the first level, also when it finds its template set up already.
  EXPECT_THAT(FunctionLogLines("ReadQPWBarcodeSetting", [&] { read("matrix"); }),
              ElementsAre("ReadQPWBarcodeSetting start", "ReadQPWBarcodeSetting end"));
}

// A file decode logs its start and end from the fifth level on and its path from the first; each image run tells how
// many records it made at the ninth. A buffer decode logs its core's start and end at the first level. A PDF file is
// named in the log but runs no image.
TEST_F(Reader, LogsEachDecodeAtItsLevel) {
  ASSERT_TRUE(QVMatrixWrite(QrCode("logged").gray, directory.Path("code.png")));
  const std::string path = directory.Path("code.png");
  const std::string pdf = directory.Write("paper.pdf", "%PDF-1.4");
  const auto decodeFile = [&](const std::string& file) { EXPECT_EQ(reader.DecodeFile(file.c_str()), kOk); };
  EXPECT_THAT(FunctionLogLines(
                  "BarcodeReaderInner::DecodeFile", [&] { decodeFile(path); }, 5),
              ElementsAre("BarcodeReaderInner::DecodeFile start", "BarcodeReaderInner::DecodeFile end"));
  // The same decode one level lower must stay silent. Together the two calls pin the threshold to
  // exactly 5, as the pair with 9 and 8 does for the record count below.
  EXPECT_THAT(FunctionLogLines(
                  "BarcodeReaderInner::DecodeFile", [&] { decodeFile(path); }, 4),
              testing::IsEmpty());
  EXPECT_THAT(FunctionLogLines("File: ", [&] { decodeFile(path); }), ElementsAre("File: " + path));
  EXPECT_THAT(FunctionLogLines(
                  "DecodeQPWImg", [&] { decodeFile(path); }, 9),
              ElementsAre("DecodeQPWImg vecResults 1"));
  EXPECT_THAT(FunctionLogLines(
                  "DecodeQPWImg", [&] { decodeFile(path); }, 8),
              testing::IsEmpty());
  // A run that finds nothing still writes its line, with a count of 0.
  EXPECT_THAT(FunctionLogLines(
                  "DecodeQPWImg", [&] { EXPECT_EQ(Decode(blank), kOk); }, 9),
              ElementsAre("DecodeQPWImg vecResults 0"));
  EXPECT_THAT(FunctionLogLines("BarcodeReaderCore::DecodeBuffer", [&] { EXPECT_EQ(Decode(blank), kOk); }),
              ElementsAre("BarcodeReaderCore::DecodeBuffer start", "BarcodeReaderCore::DecodeBuffer end"));
  const auto pdfLines = FunctionLogLines(
      "", [&] { decodeFile(pdf); }, 9);
  EXPECT_THAT(pdfLines, testing::Contains("File: " + pdf));
  // The absence means something only because the log is at level 9, where any image run would have
  // written its count.
  EXPECT_THAT(pdfLines, testing::Not(testing::Contains(testing::StartsWith("DecodeQPWImg"))));
}

// With images logged, the debug images of a file go to a directory named after the file, without the folders of its
// path.
TEST_F(Reader, WritesTheDebugImagesOfAFileUnderItsName) {
  std::filesystem::create_directory(directory.Path("in"));
  ASSERT_TRUE(QVMatrixWrite(QrCode("logged").gray, directory.Path("in/code.png")));
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 1\nMode=1\nDirectory=" + logs + "\n"));
  EXPECT_EQ(reader.DecodeFile(directory.Path("in/code.png").c_str()), kOk);
  // The log has to be written out before the test looks for its files.
  QVLog::OutputCacheLog();
  // The log is set through static functions and so is shared by all tests of the process. It is
  // switched off ahead of the ASSERT below, which could leave the test early.
  QVLog::SetLevel(0);
  ASSERT_TRUE(std::filesystem::is_directory(logs + "/code.png"));
  EXPECT_FALSE(std::filesystem::is_empty(logs + "/code.png"));
}

// A template is set up once: its task objects, and so their section trees, are built at the first decode that names
// it and kept until another template is named or a file is loaded. A template without a barcode task sets up too.
TEST_F(Reader, SetsATemplateUpOnceUntilAnotherIsNamed) {
  ASSERT_EQ(LoadTemplate(reader, R"({
      "PixweaveTemplates": [{"Name": "one", "TargetROIDefNames": ["a"]}, {"Name": "two", "TargetROIDefNames": ["b"]},
                            {"Name": "idle", "TargetROIDefNames": ["none"]}],
      "TargetROIDefOptions": [{"Name": "a", "TaskNames": ["qr"]}, {"Name": "b", "TaskNames": ["qr", "bars"]},
                              {"Name": "none", "TaskNames": []}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "qr", "BarcodeFormatIds": ["BF_QR_CODE"]},
                                          {"Name": "bars", "BarcodeFormatIds": ["BF_ONED"]}]})"),
            kOk);
  // Decodes the blank picture once for each name and counts how often a section tree was begun.
  // Each barcode task builds one tree when it is set up, so the count tells how many tasks were
  // set up and not how many ran.
  const auto decodeTreesBuilt = [&](std::initializer_list<const char*> names) {
    const std::vector<std::string> lines = FunctionLogLines(
        "QCRImage::CreateDecodeBarcodeSectionTree",
        [&] {
          for (const char* name : names) {
            EXPECT_EQ(Decode(blank, name), std::string_view(name) == "neither" ? kTemplateNameNotFound : kOk) << name;
          }
        },
        5);
    return std::ranges::count(lines, std::string("QCRImage::CreateDecodeBarcodeSectionTree start"));
  };
  EXPECT_EQ(decodeTreesBuilt({"one", "one"}), 1);
  // The template two has two tasks and one has a single task. The five decodes build 2, 0, 1, 0
  // and 2 trees: a repeated name costs nothing, but a return to an earlier template sets it up
  // again.
  EXPECT_EQ(decodeTreesBuilt({"two", "two", "one", "one", "two"}), 5);
  EXPECT_EQ(decodeTreesBuilt({"idle", "idle"}), 0);
  // A name that finds no template leaves the one set up before in place.
  EXPECT_EQ(decodeTreesBuilt({"one", "neither", "one"}), 1);
  EXPECT_TRUE(FetchReadings(reader).empty());
}

TEST_F(Reader, IsBusyWhileAnotherThreadUsesIt) {
  // Noise keeps the locators at work for far longer than the other thread needs to ask a few times.
  const QVMatrix noise = Noise(1500);
  // Written by one thread and read by the other without a lock, so it has to be atomic.
  std::atomic<bool> isDone = false;
  std::thread decoding([&] {
    // Either thread may get hold of the reader first. If the short decode of the blank picture
    // wins, this thread is the one turned away and has to try again until its noise is taken.
    int status = kReaderBusy;
    while (status == kReaderBusy) status = Decode(noise);  // while this thread asks itself
    EXPECT_EQ(status, kOk);
    isDone = true;
  });
  bool wasBusy = false;
  while (!isDone && !wasBusy) wasBusy = Decode(blank) == kReaderBusy;
  // Joined before any expectation is checked, since the thread uses the noise, the flag and the
  // reader of this test by reference.
  decoding.join();
  EXPECT_TRUE(wasBusy);
  // Once the long decode has ended, the reader must take work again.
  EXPECT_EQ(Decode(blank), kOk);
}

TEST_F(Reader, OpensOnlyRegularFiles) {
  const std::string fifo = directory.Path("pipe");
  // Opening a pipe for reading would wait for a writer that never comes, and /dev/zero has no end.
  // The reader must turn both away by their kind, or this test would hang instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, directory.Path(""), std::string("/dev/zero")}) {
    EXPECT_EQ(reader.DecodeFile(path.c_str()), kFileNotFound) << path;
    EXPECT_EQ(reader.InitRuntimeSettingsWithFile(path.c_str()), kFileNotFound) << path;
  }
}

TEST_F(Reader, RefusesFilesBeyondTheirBoundUnread) {
  // Sparse files: their size costs no disk.
  const auto sparse = [&](const char* name, std::string_view start, std::uint64_t size) {
    // The file begins like a valid one of its kind, so that its size is what gets it refused.
    const std::string path = directory.Write(name, start);
    std::filesystem::resize_file(path, size);
    return path;
  };
  // One byte above the bound, the smallest size that must be refused.
  const std::string image = sparse("huge.png", "\x89PNG\r\n\x1A\n", kMaxImageFileBytes + 1);
  EXPECT_EQ(reader.DecodeFile(image.c_str()), kInvalidImage);
  const std::string json =
      sparse("huge.json", R"({"PixweaveTemplates": [{"Name": "Default"}]})", std::uint64_t{1} << 27);
  // An oversized settings file gets the status of a missing one, whereas an oversized image is
  // called invalid.
  EXPECT_EQ(reader.InitRuntimeSettingsWithFile(json.c_str()), kFileNotFound);
}

TEST_F(Reader, GivesThePagesOfAFileOneTimeOut) {
  // The noise takes the locators far longer than the time-out; the code alone is read well within it.
  const QVMatrix noise = Noise(2000);
  // Writes the pages to one TIFF in the given order and decodes it. Running out of time is no
  // error for a file: the status stays kOk and the readings made so far are kept.
  const auto texts = [&](const std::string& name, std::initializer_list<QVMatrix> pages) {
    const std::string path = directory.Path(name);
    for (const QVMatrix& page : pages) {
      const char* mode = std::filesystem::exists(path) ? "a" : "w";
      WriteWithLeptonica(page, [&](PIX* pix) { pixWriteTiff(path.c_str(), pix, IFF_TIFF_ZIP, mode); });
    }
    EXPECT_EQ(reader.DecodeFile(path.c_str()), kOk);
    return TextsOf(FetchReadings(reader));
  };
  ASSERT_EQ(LoadTemplate(reader, MakeTemplate({.timeout = 500})), kOk);
  EXPECT_THAT(texts("code first.tif", {QrCode("late").gray, noise}), ElementsAre("late"));
  // The noise uses up the time of the whole file, so the code behind it is not reached. If each
  // page had a time-out of its own, the text would be found here too.
  EXPECT_THAT(texts("noise first.tif", {noise, QrCode("late").gray}), testing::IsEmpty());
}

TEST_F(Reader, RefusesTheOperationsItDoesNotOfferAndKeepsNoStaleResults) {
  const QVMatrix code = QrCode("stale").gray;
  // Decodes a real code first, so that there are results to lose. Even an operation that is always
  // refused must drop them, as a caller could otherwise take them for its own.
  const auto refusesAndDropsResults = [&](const std::function<int()>& operation) {
    EXPECT_EQ(Decode(code), kOk);
    EXPECT_EQ(operation(), kUnsupportedOperation);
    EXPECT_THAT(FetchReadings(reader), SizeIs(0));
  };
  const unsigned char png[] = {0x89, 'P', 'N', 'G'};
  // Serves as a marker: a refused operation must not write to the caller's buffer, so the text has
  // to be the same at the end.
  char message[] = "untouched";
  refusesAndDropsResults([&] { return reader.InitRuntimeSettingsWithString("{}", qcr::CM_OVERWRITE, message, 9); });
  refusesAndDropsResults([&] { return reader.DecodeFileInMemory(png, sizeof png, ""); });
  refusesAndDropsResults([&] { return reader.DecodeBase64String("iVBORw0KGgo=", ""); });
  refusesAndDropsResults([&] { return reader.DecodeDIB(message, ""); });
  EXPECT_STREQ(message, "untouched");

  char text[] = "untouched";
  // The operation that hands out a string through a pointer must leave this one as it is, or a
  // caller might go on to free memory it was never given.
  char* settings = text;
  EXPECT_EQ(reader.OutputSettingsToFile(directory.Path("out.json").c_str(), ""), kUnsupportedOperation);
  EXPECT_EQ(reader.OutputSettingsToString(text, sizeof text, ""), kUnsupportedOperation);
  EXPECT_EQ(reader.OutputSettingsToStringPtr(&settings, ""), kUnsupportedOperation);
  EXPECT_EQ(reader.GetModeArgument("BarcodeColourModes", 0, "LightReflection", text, 9, message, 9),
            kUnsupportedOperation);
  EXPECT_EQ(reader.SetModeArgument("BarcodeColourModes", 0, "LightReflection", "1", message, 9), kUnsupportedOperation);
  EXPECT_EQ(settings, text);
  EXPECT_STREQ(text, "untouched");
  EXPECT_STREQ(message, "untouched");
  EXPECT_FALSE(std::filesystem::exists(directory.Path("out.json")));

  EXPECT_EQ(Decode(code), kOk);  // the template stays
  EXPECT_THAT(TextsOf(FetchReadings(reader)), ElementsAre("stale"));
}

// The version is fixed text; the frame operations of the extended reader do nothing and answer 0.
TEST(ReaderClasses, GiveTheirVersionAndIgnoreFrameSettings) {
  EXPECT_STREQ(CBarcodeReader::GetVersion(), "11.6.50.9329");
  EXPECT_STREQ(qcr::CBarcodeReaderModule::GetVersion(), "11.6.50.9329");
  CBarcodeReaderEx reader;
  EXPECT_EQ(reader.SetFrameFrequency(10), 0);
  EXPECT_EQ(reader.SetCountOveredFrame(3), 0);
  EXPECT_EQ(reader.GetPageCount(), 0);
}

// Keeps the table in the documents and the texts in the library the same. A new status has to be
// added to the list below as well as to the table.
TEST(ReaderDocuments, ListEveryStatusWithItsText) {
  std::ifstream file(QUORVEX_SOURCE_DIR "/docs/reader.md");
  std::map<int, std::string> documented;
  // Captures the number and the text of a table row. The constant's name between them must look
  // like one but is not compared.
  const std::regex row(R"(\| (-?[0-9]+) \| `k[A-Za-z]+` \| (.*) \|)");
  std::smatch match;
  for (std::string line; std::getline(file, line);) {
    // The whole line must match, so headings, rulers and prose are passed over.
    if (std::regex_match(line, match, row)) documented[std::stoi(match[1])] = match[2];
  }
  const Status kAll[] = {kOk,
                         kInvalidImage,
                         kNoMemory,
                         kNullArgument,
                         kFileNotFound,
                         kUnsupportedFileType,
                         kIndexOutOfRange,
                         kImageReadFailed,
                         kTimeout,
                         kJsonParseFailed,
                         kJsonTypeInvalid,
                         kJsonValueInvalid,
                         kTemplateNameNotFound,
                         kNameInvalid,
                         kValueOutOfRange,
                         kNoImageParameter,
                         kUnsupportedPixelFormat,
                         kUnsupportedOperation,
                         kElementIgnored,
                         kReaderBusy,
                         kInvalidQuadrilateral};
  // The sizes are compared before the loop, because looking up a missing status with [] adds an
  // empty entry and would hide the gap. The lookup itself then fails as a mismatch of texts.
  EXPECT_EQ(documented.size(), std::size(kAll));
  for (const Status status : kAll) EXPECT_EQ(documented[status], QC_GetErrorString(status)) << status;
  // Ties the version that the reader reports to the one the build defines.
  EXPECT_STREQ(CBarcodeReader::GetVersion(), QUORVEX_VERSION_STRING);
}

}  // namespace
}  // namespace quorvex::test
