// The library as a task router sees it.

#include "support/router.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "codemodel/decoded_barcode.h"
#include "platform/core/log.h"
#include "platform/core/quad.h"
#include "platform/imaging/image_file.h"
#include "platform/pipeline/phase_cache.h"
#include "platform/pipeline/reference_filter.h"
#include "platform/pipeline/result_base.h"
#include "platform/pipeline/result_unit.h"
#include "platform/pipeline/source_image.h"
#include "quorvex/barcode_reader.h"
#include "quorvex/router_interface.h"
#include "quorvex/simplified_settings.h"
#include "reader/work_mode_choice.h"
#include "results/filter_condition.h"
#include "settings/task_setting.h"
#include "support/function_log.h"
#include "support/scenes.h"
#include "support/temporary_directory.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::SizeIs;
using testing::UnorderedElementsAre;

TEST(Router, GetsDetailsSegmentsAndTheMirroredFlag) {
  // ECI 9 stands for ISO 8859-7, in which the byte C4 is the Greek capital delta, so the text
  // comes out right only if the segment's character set is applied. The two options return below
  // as level Q and version 2.
  const SymbolRequest request{.symbology = BARCODE_QRCODE, .data = "\xC4", .option1 = 3, .option2 = 2, .eci = 9};
  const Capture capture = Router().Read(Mirrored(DrawSymbol(request, 4)).gray);
  ASSERT_THAT(capture.Texts(), ElementsAre("Δ"));
  const qcr::CBarcodeResultItem& item = *capture.items[0];
  EXPECT_TRUE(item.IsMirrored());
  EXPECT_STREQ(item.GetFirstItemText(), "image");
  // A cast to a reference throws when the type does not match, so details of another kind fail the
  // test here instead of being misread.
  const auto& details = dynamic_cast<const qcr::CQRCodeDetails&>(*item.GetDetails());
  EXPECT_EQ(details.version, 2);
  EXPECT_EQ(details.errorCorrectionLevel, qcr::QRECL_ERROR_CORRECTION_Q);
  ASSERT_EQ(item.GetECISegmentsCount(), 1);
  EXPECT_EQ(item.GetECISegment(0)->eciValue, 9);
  // Valid segment indexes run from 0 to the count less one. An index on either side gives null,
  // not an error code.
  EXPECT_EQ(item.GetECISegment(1), nullptr);
  EXPECT_EQ(item.GetECISegment(-1), nullptr);
}

TEST(Router, GetsLocationsInTheOriginalImageFromACroppedRegion) {
  const Picture right = QrCode("right");
  const Capture capture = Router().ReadPart(Sheet({QrCode("left"), right}), {170, 10, 190, 160});
  ASSERT_THAT(capture.Texts(), ElementsAre("right"));
  const CPoint corner = capture.items[0]->GetLocation().points[0];
  // The expected x is a picture's width plus the corner's place within the right picture. A
  // location still relative to the cropped part would miss it by far more than the 2 pixels
  // allowed.
  EXPECT_NEAR(corner.x, right.gray.GetCols() + right.corners[0].x, 2);
  EXPECT_NEAR(corner.y, right.corners[0].y, 2);
}

TEST(Router, MayDecodeBesideLocalisation) {
  const QVMatrix sheet = Sheet({QrCode("a"), Code128("b"), Code128("c"), QrCode("d")});
  for (const Scheduling scheduling : {Scheduling::Concurrent, Scheduling::Lockstep}) {
    EXPECT_THAT(Router().Read(sheet, scheduling).Texts(), UnorderedElementsAre("a", "b", "c", "d"));
    for (const int expected : {2, 9}) {
      Router router(MakeTemplate({.task = R"("ExpectedBarcodesCount": )" + std::to_string(expected)}));
      // The expected count acts as a limit as well as a goal: with 2, exactly two of the four
      // symbols come back, and with 9 the four that exist.
      EXPECT_THAT(router.Read(sheet, scheduling).items, SizeIs(std::min(expected, 4)));
    }
  }
}

// Once the image's work is called off, barcodes that wait to be decoded are not decoded, and localisation, waiting
// for them, is let go. A release that never comes fails the test after a while instead of holding it.
TEST(Router, DecodesNothingOnceTheImageIsCalledOff) {
  constexpr std::chrono::seconds kPatience(60);
  const QVMatrix sheet = Sheet({QrCode("a"), Code128("b")});
  for (const Scheduling scheduling : {Scheduling::Concurrent, Scheduling::Lockstep}) {
    SCOPED_TRACE(scheduling == Scheduling::Lockstep ? "lockstep" : "concurrent");
    // Atomic because the callback may run on another thread than the one that checks the count.
    std::atomic<int> calls = 0;
    const auto callOff = [&calls](const QVSourceImageObject& source) {
      ++calls;
      // The error put on the source image is what calls the work off, and the same code is
      // expected from the finished result below.
      source.AddErrorCodeInfo(kTimeout);
    };
    // A packaged task on a detached thread is used because the future of std::async would wait in
    // its destructor for a read that never ends, and the test would hang after all.
    std::packaged_task<Capture()> read([&] { return Router().Read(sheet, scheduling, callOff); });
    std::future<Capture> capture = read.get_future();
    std::thread(std::move(read)).detach();
    if (capture.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "localisation was not let go";
      // The detached thread still refers to the sheet, the scheduling and the callback on this
      // stack, so the test cannot simply return. Ending the process at once, without running
      // destructors, avoids pulling them from under it.
      std::_Exit(1);
    }
    const Capture result = capture.get();
    // Without this check the test would also pass if the callback never ran and the sheet just
    // gave no texts.
    EXPECT_GT(calls, 0);
    EXPECT_THAT(result.Texts(), ElementsAre());
    EXPECT_EQ(result.Result().GetErrorCode(), kTimeout);
  }
}

TEST(Router, LearnsOfATimeOut) {
  // The blank image has 2200 by 6000 pixels, or 13,200,000, so that the work outlasts a timeout of
  // 1. A small picture might be finished before the limit is noticed.
  const Capture capture = Router(MakeTemplate({.timeout = 1})).Read(QVMatrix(2200, 6000, 255));
  EXPECT_EQ(capture.Result().GetErrorCode(), kTimeout);
}

// A router's own kind of result item, which the library did not make.
class RouterItem final : public qcr::CBarcodeResultItem, public QPWItemBase {
 public:
  // Only the pointer is stored, so the text must outlive the item and its clones. The tests pass
  // string literals, which last for the whole run.
  explicit RouterItem(const char* text) : m_text(text) { ++live; }
  // A copy made by the implicit constructor would not raise the live count but would still lower
  // it when destroyed, so copying is ruled out and clones go through the constructor above.
  RouterItem(const RouterItem&) = delete;
  RouterItem& operator=(const RouterItem&) = delete;
  ~RouterItem() override { --live; }
  static inline int live = 0;  // items made and not yet destroyed
  CapturedResultItemType GetItemType() const override { return CRIT_BARCODE; }
  const CCapturedResultItem* GetReferencedItem() const override { return nullptr; }
  const char* GetFirstItemText() const override { return ""; }
  const char* GetSecondItemText() const override { return ""; }
  // The interface and the counting base each have their own names for reference counting. These
  // overrides send both to the one count in the base, so a reference taken through either can be
  // given back through the other.
  CCapturedResultItem* Retain() override {
    retain();
    return this;
  }
  void Release() override { release(); }
  // The temporary reference from MakeRef ends with this statement. The extra Retain keeps the
  // clone alive beyond it, so the caller owns one reference and has to release it.
  CCapturedResultItem* Clone() const override { return MakeRef<RouterItem>(m_text)->Retain(); }
  uint64_t GetFormat() const override { return BF_CODE_128; }
  const char* GetFormatString() const override { return "CODE_128"; }
  const char* GetText() const override { return m_text; }
  const unsigned char* GetBytes() const override { return nullptr; }
  int GetBytesLength() const override { return 0; }
  CQuadrilateral GetLocation() const override { return {}; }
  int GetConfidence() const override { return 80; }
  int GetAngle() const override { return 0; }
  int GetModuleSize() const override { return 2; }
  const qcr::CBarcodeDetails* GetDetails() const override { return nullptr; }
  bool IsDPM() const override { return false; }
  bool IsMirrored() const override { return false; }
  int SetLocation(const CQuadrilateral&) override { return kOk; }
  int GetECISegmentsCount() const override { return 0; }
  const qcr::CECISegment* GetECISegment(int) const override { return nullptr; }

 private:
  const char* m_text;
};

// Only a decoded barcode becomes a result item; a result holds the router's items in their order, and none without a
// list.
TEST(Router, ConvertsOnlyDecodedBarcodesAndCollectsTheItemsGiven) {
  EXPECT_EQ(QCR_CreateBarcodeResultItem(nullptr), nullptr);
  const QVRegionObject plainRegion;
  // A region that is not a decoded barcode gives null just as a null pointer does, so callers must
  // check the result before they use it.
  EXPECT_EQ(QCR_CreateBarcodeResultItem(&plainRegion), nullptr);
  EXPECT_EQ(QCR_ConvertElement(nullptr), nullptr);

  const QVRef<ResultImpBase> empty(QCR_CreateDecodedBarcodesResult(nullptr, nullptr));
  ASSERT_NE(empty, nullptr);
  // The object made is also the public result type. Were it not, the cast to a reference would
  // throw.
  EXPECT_EQ(dynamic_cast<qcr::CDecodedBarcodesResult&>(*empty).GetItemsCount(), 0);

  std::vector<QVRef<QPWItemBase>> items;
  for (const char* text : {"first", "second"}) {
    auto* element = qcr::CBarcodeReaderModule::CreateDecodedBarcodeElement();
    element->SetText(text);
    items.emplace_back(QCR_CreateBarcodeResultItem(QCR_ConvertElement(element)));
    // The caller's reference to the element is given up while the item lives on. The texts
    // compared further down show that the item does not depend on it.
    element->Release();
  }
  ResultImpBase source;
  source.pageNumber = 3;
  const QVRef<ResultImpBase> made(QCR_CreateDecodedBarcodesResult(&items, &source));
  auto& result = dynamic_cast<qcr::CDecodedBarcodesResult&>(*made);
  ASSERT_EQ(result.GetItemsCount(), 2);
  EXPECT_STREQ(result[0]->GetText(), "first");
  EXPECT_STREQ(result[1]->GetText(), "second");
  // The source's page number, 3, comes back as the source image value of the new result.
  EXPECT_EQ(result.GetSourceImageValue(), 3);
}

// The result holds the clone alone: it goes with the result.
TEST(Router, ResultsTakeACloneOfAnItemThatTheRouterMade) {
  const QVRef<RouterItem> item = MakeRef<RouterItem>("routed");
  {
    // The inner scope ends the capture, and with it the result, before the live count is checked
    // for the last time.
    const Capture capture = Router().Read(QrCode("kept").gray);
    qcr::CDecodedBarcodesResult& result = capture.Result();
    EXPECT_EQ(result.AddItem(item.get()), kOk);
    // The item read from the picture stays at index 0 and the added one follows at index 1.
    ASSERT_EQ(result.GetItemsCount(), 2);
    // Looking up the original fails because the result compares by object, and what it holds is
    // another object with the same text.
    EXPECT_FALSE(result.HasItem(item.get()));
    EXPECT_STREQ(result[1]->GetText(), "routed");
    EXPECT_NE(result[1], item.get());
    // The two live items are the router's original, held by the outer reference, and the clone
    // inside the result.
    EXPECT_EQ(RouterItem::live, 2);
  }
  EXPECT_EQ(RouterItem::live, 1);
}

TEST(Router, ResultsCanBeEdited) {
  const Capture capture = Router().Read(QrCode("kept").gray);
  qcr::CDecodedBarcodesResult& result = capture.Result();
  ASSERT_EQ(result.GetItemsCount(), 1);
  // Clone hands over a reference that belongs to this test, which is why the copy is released
  // below even after it was added to the result.
  auto* copy = static_cast<qcr::CBarcodeResultItem*>(result[0]->Clone());
  // The third corner, (2, 2), lies inside the triangle of the other three, so the shape is dented
  // and is refused.
  EXPECT_EQ(copy->SetLocation({{{0, 0}, {9, 0}, {2, 2}, {0, 9}}}), kInvalidQuadrilateral);
  // The edge from (0, 0) to (9, 9) crosses the edge from (9, 0) to (0, 9), so the outline cuts
  // through itself and is refused too.
  EXPECT_EQ(copy->SetLocation({{{0, 0}, {9, 9}, {9, 0}, {0, 9}}}), kInvalidQuadrilateral);
  // A new place keeps the angle that the barcode was read at.
  const int angle = copy->GetAngle();
  EXPECT_EQ(copy->SetLocation({{{0, 0}, {9, 9}, {0, 18}, {-9, 9}}}), kOk);
  EXPECT_EQ(copy->GetAngle(), angle);
  // These corners run round the square the opposite way from the diamond above. They are accepted,
  // but the location read back below has them reordered: the first corner stays and the second and
  // fourth change places.
  EXPECT_EQ(copy->SetLocation({{{0, 0}, {0, 9}, {9, 9}, {9, 0}}}), kOk);
  EXPECT_EQ(result.AddItem(nullptr), kNullArgument);
  EXPECT_EQ(result.AddItem(copy), kOk);
  // The result took a clone, so the copy itself is not among its items and cannot be removed
  // through this pointer.
  EXPECT_EQ(result.RemoveItem(copy), kIndexOutOfRange);
  copy->Release();

  // With the first item gone, the added clone moves down from index 1 to 0. Its text is the same,
  // so it is the square location that tells the two apart.
  EXPECT_EQ(result.RemoveItem(result[0]), kOk);
  EXPECT_STREQ(result[0]->GetText(), "kept");
  EXPECT_EQ(result[0]->GetLocation(), (CQuadrilateral{{{0, 0}, {9, 0}, {9, 9}, {0, 9}}}));
  // An index past the end gives null, so a loop over the items can also stop there.
  EXPECT_EQ(result[1], nullptr);
}

// An item has the details its element gave; its clone has those of its format, with default values where it had none.
TEST(Router, ClonedItemsHaveTheDetailsOfTheirFormat) {
  const struct {
    uint64_t format;
    bool cloneHasDetails;
  } kCases[] = {{BF_CODE_128, true}, {BF_AZTEC, true}, {BF_MICRO_QR, false}, {BF_MAXICODE, false}};
  for (const auto& c : kCases) {
    qcr::intermediate_results::CDecodedBarcodeElement* element =
        qcr::CBarcodeReaderModule::CreateDecodedBarcodeElement();
    element->SetFormat(c.format);
    const QVRef<QPWItemBase> made = QCR_CreateBarcodeResultItem(QCR_ConvertElement(element));
    const auto* item = dynamic_cast<const qcr::CBarcodeResultItem*>(made.get());
    ASSERT_NE(item, nullptr);
    // No details were set on the element, so the item has none, whatever its format. Only cloning
    // fills them in.
    EXPECT_EQ(item->GetDetails(), nullptr) << c.format;
    auto* clone = static_cast<qcr::CBarcodeResultItem*>(item->Clone());
    EXPECT_EQ(clone->GetDetails() != nullptr, c.cloneHasDetails) << c.format;
    if (c.format == BF_CODE_128) {
      EXPECT_NE(dynamic_cast<const qcr::COneDCodeDetails*>(clone->GetDetails()), nullptr);
    }
    clone->Release();
    element->Release();
  }
}

// A reading on an image enlarged twice over: the item lies in the full image, its module size halved and rounded.
TEST(Router, ItemsAreMappedIntoTheFullImage) {
  Matrix3 enlarged;
  // The matrix leads from the full image to the enlarged one, so mapping back divides by 2: the
  // corner (20, 60) becomes (10, 30).
  enlarged(0, 0) = enlarged(1, 1) = 2;
  qcr::intermediate_results::CDecodedBarcodeElement* element = qcr::CBarcodeReaderModule::CreateDecodedBarcodeElement();
  auto& reading = dynamic_cast<qcr::BarcodeResultCommonInfo&>(*QCR_ConvertElement(element));
  reading.InitQVRegionObject(MakeRef<QVRegionImageInfo>(QVMatrix(100, 100), enlarged),
                             QV_Quad({20, 60}, {20, 20}, {60, 20}, {60, 60}));
  reading.data.moduleSize = 5;
  const QVRef<QPWItemBase> made = QCR_CreateBarcodeResultItem(&reading);
  const auto& item = dynamic_cast<const qcr::CBarcodeResultItem&>(*made);
  EXPECT_EQ(item.GetLocation(), (CQuadrilateral{{{10, 30}, {10, 10}, {30, 10}, {30, 30}}}));
  // 5 divided by 2 is 2.5, which is rounded up to 3.
  EXPECT_EQ(item.GetModuleSize(), 3);
  // The first edge runs from (20, 60) to (20, 20), straight up in an image whose y grows
  // downwards. That direction is 270 degrees, not 90.
  EXPECT_EQ(item.GetAngle(), 270);
  element->Release();
}

// The router's units of a section's results come under the section hash id it gives, in the image of the region's
// source; without a target or a region nothing is added.
TEST(Router, AddsUnitsOfASectionsResultsUnderItsHashId) {
  // The source image is given a pointer to the pool, so the pool is declared first and is
  // destroyed last.
  QVDataManagerPool pool;
  const auto source = MakeRef<QVSourceImageObject>(QVMatrix(50, 50, 255), &pool, 0);
  const QVRegionObject region(source, source->GetImageInfo());
  auto decoded = MakeRef<qcr::DecodeBarcodeObject>();
  decoded->InitWithFormat(source, source->GetImageInfo(), "A1", {}, QV_Quad({5, 5}, {40, 5}, {40, 20}, {5, 20}),
                          BF_CODE_128, 2);
  const RegionList results{decoded};
  QVIntermediateResult target;
  QCR_CreateIntermediateResultUnits(nullptr, results, &region, "section");
  QCR_CreateIntermediateResultUnits(&target, results, nullptr, "section");
  // Checked after both calls, so neither the one without a target nor the one without a region may
  // have left a unit behind.
  EXPECT_EQ(target.GetCount(), 0);
  QCR_CreateIntermediateResultUnits(&target, results, &region, "section");
  ASSERT_EQ(target.GetCount(), 1);
  EXPECT_EQ(target.GetUnit(0)->GetType(), IRUT_DECODED_BARCODES);
  // The given id is only the beginning of the unit's own id, so a lookup by section has to compare
  // the start and not the whole string.
  EXPECT_THAT(target.GetUnit(0)->GetHashId(), testing::StartsWith("section"));
  EXPECT_STREQ(target.GetUnit(0)->GetOriginalImageHashId(), std::to_string(source->GetHashID()).c_str());
}

// The library names its version under both names, keeps no error texts of its own, and sets the logger's level and
// mode as asked: text is written only at a level reached and with the text bit in the mode.
TEST(Router, TellsItsVersionAndSetsTheLogger) {
  EXPECT_STREQ(QCR_GetVersion(), "11.6.50.9329");
  EXPECT_STREQ(QV_GetLibVersion(), "11.6.50.9329");
  EXPECT_EQ(QCR_GetErrorString(kValueOutOfRange), nullptr);
  const struct {
    // The text asked about has level 9. A logger level of 8 or 5 does not reach it, and in the
    // last case the level does but the mode lacks the text bit.
    int mode, level;
    bool writesLevel9Text;
  } kCases[] = {{kLogText, 9, true}, {kLogText, 8, false}, {kLogText, 5, false}, {0, 9, false}};
  for (const auto& c : kCases) {
    QCR_SetLog(c.mode, c.level);
    EXPECT_EQ(QVLog::AllowLogging(9, kLogText), c.writesLevel9Text) << c.mode << " " << c.level;
  }
  // The logger's settings are shared by the whole process, so without this reset the last case's
  // values would carry over into later tests.
  QCR_SetLog(0, 0);  // the logger's state at start
}

TEST(Router, AsksAboutTemplates) {
  const auto parameters = MakeRef<QV_QPWParameter>();
  // The string is accepted as a whole although the task "wrong" gives an array where a count
  // belongs. That comes to light only when the template "bad" is registered near the end of the
  // test.
  ASSERT_EQ(parameters->InitParameterFromString(R"({
      "PixweaveTemplates": [{"Name": "two", "TargetROIDefNames": ["r"]}, {"Name": "plain"}, {"Name": "bad", "TargetROIDefNames": ["s"]},
        {"Name": "general", "TargetROIDefNames": ["g"]}, {"Name": "skip", "TargetROIDefNames": ["k"]}],
      "TargetROIDefOptions": [{"Name": "r", "TaskNames": ["qr", "marks"]}, {"Name": "s", "TaskNames": ["wrong"]},
        {"Name": "g", "TaskNames": ["general"]}, {"Name": "k", "TaskNames": ["skip"]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "qr", "BarcodeFormatIds": ["BF_QR_CODE"]},
        {"Name": "marks", "BarcodeFormatIds": ["BF_DATAMATRIX"], "DPMCodeReadingModes": [{"Mode": "DPMCRM_AUTO"}]},
        {"Name": "general", "DPMCodeReadingModes": [{"Mode": "DPMCRM_GENERAL"}]},
        {"Name": "skip", "DPMCodeReadingModes": [{"Mode": "DPMCRM_SKIP"}]},
        {"Name": "wrong", "ExpectedBarcodesCount": []}]})"),
            kOk);
  EXPECT_EQ(QCR_CreateParameters(parameters.get(), nullptr, nullptr, 0), kNullArgument);
  for (const char* name : {"two", "plain"}) ASSERT_EQ(QCR_CreateParameters(parameters.get(), name, nullptr, 0), kOk);
  // A registration that succeeds leaves the caller's buffer as it was.
  char untouched[16] = "as it was";
  ASSERT_EQ(QCR_CreateParameters(parameters.get(), "two", untouched, sizeof untouched), kOk);
  EXPECT_STREQ(untouched, "as it was");
  // The template "two" leads through its region "r" to the tasks "qr" and "marks", and the answer
  // joins the formats of both.
  EXPECT_EQ(QCR_GetContainBarcodeFormats(parameters.get(), "two"), BF_QR_CODE | BF_DATAMATRIX);
  // One task with a DPM mode is enough for the whole template. The modes AUTO and GENERAL count,
  // while SKIP counts as having none.
  EXPECT_EQ(QCR_ContainDPM(parameters.get(), "two"), 1);
  EXPECT_EQ(QCR_ContainDPM(parameters.get(), "plain"), 0);
  for (const char* name : {"general", "skip"}) ASSERT_EQ(QCR_CreateParameters(parameters.get(), name, nullptr, 0), kOk);
  EXPECT_EQ(QCR_ContainDPM(parameters.get(), "general"), 1);
  EXPECT_EQ(QCR_ContainDPM(parameters.get(), "skip"), 0);

  int status = kOk;
  QCR_BarcodeReaderTaskSetting* setting = nullptr;
  const QVTargetTaskSetting unknown{"r", "unknown"};
  const auto readUnknown = [&] {
    EXPECT_EQ(QCR_ReadTaskSetting(parameters.get(), &unknown, &status, &setting), kValueOutOfRange);
  };
  EXPECT_THAT(FunctionLogLines("GetParameter", readUnknown, 9),
              ElementsAre("GetParameter<QCR_BarcodeReaderTaskSetting> returns empty task,task name:unknown"));
  // The failed lookup leaves the caller's pointer untouched, so it is still null here.
  EXPECT_EQ(setting, nullptr);
  // A task that is there leaves the caller's code as it was, and gives it back.
  const QVTargetTaskSetting known{"r", "qr"};
  status = kNoImageParameter;
  const auto readKnown = [&] {
    EXPECT_EQ(QCR_ReadTaskSetting(parameters.get(), &known, &status, &setting), kNoImageParameter);
  };
  // The lambda runs once for each log level. The line belongs to level 9, so it is there at that
  // level and gone at 8.
  EXPECT_THAT(FunctionLogLines("taskSettingRef", readKnown, 9), ElementsAre("taskSettingRef is not null."));
  EXPECT_THAT(FunctionLogLines("taskSettingRef", readKnown, 8), testing::IsEmpty());
  EXPECT_EQ(status, kNoImageParameter);
  ASSERT_NE(setting, nullptr);
  EXPECT_EQ(setting->GetBarcodeFormatIds(), BF_QR_CODE);
  char message[200] = "";
  // On failure the buffer receives a message that names the offending key. Its size is passed
  // along with it.
  EXPECT_EQ(QCR_CreateParameters(parameters.get(), "bad", message, sizeof message), kJsonTypeInvalid);
  EXPECT_THAT(message, testing::HasSubstr("ExpectedBarcodesCount"));
}

TEST(Router, ChangesATaskThroughItsSimplifiedSettings) {
  const auto parameters = MakeRef<QV_QPWParameter>();
  const auto load = [&parameters](const std::string& json, const char* taskName) {
    int status = parameters->InitParameterFromString(json);
    EXPECT_EQ(QCR_CreateParameters(parameters.get(), "*", nullptr, 0), kOk);
    QCR_BarcodeReaderTaskSetting* setting = nullptr;
    const QVTargetTaskSetting task{"", taskName};
    // The code from loading the string goes in through status and, for a task that is found, comes
    // back as the result. This one check therefore also catches a string that did not load.
    EXPECT_EQ(QCR_ReadTaskSetting(parameters.get(), &task, &status, &setting), kOk);
    return setting;
  };
  SimplifiedBarcodeReaderSettings settings{};
  // Its sections have different image parameters.
  EXPECT_EQ(load(MakeTemplate(), "read")->GetSimplifiedSettings(&settings), kNoImageParameter);

  // The template names no task at all, yet a task called "qcr_task_default" can be read from it
  // once it is registered.
  QCR_BarcodeReaderTaskSetting* setting = load(R"({"PixweaveTemplates": [{"Name": "Default"}]})", "qcr_task_default");
  ASSERT_EQ(setting->GetSimplifiedSettings(&settings), kOk);
  // The settings were first filled from the task itself, so writing them back changes nothing but
  // the formats.
  settings.barcodeFormatIds = BF_CODE_128;
  ASSERT_EQ(setting->UpdateSimplifiedSettings(&settings, nullptr, 0), kOk);
  // The changed parameters are written out as text and loaded into a new router. The new format
  // must therefore be part of the output and not just of the setting in memory.
  Router router(parameters->OutputParameterToString(false));
  EXPECT_THAT(router.Read(Sheet({QrCode("square"), Code128("stripes")})).Texts(), ElementsAre("stripes"));
}

TEST(Router, FiltersDecodedBarcodesByFormatAndWholeText) {
  const struct {
    uint64_t format;
    const char* text;
    const char* pattern;
    bool passes;
  } kCases[] = {{BF_ITF, "12", "[0-9]+", true},
                {BF_ITF, "12a", "[0-9]+", false},
                {BF_QR_CODE, "12", "", false},
                {BF_ITF, "12a", "", true},
                {BF_ITF, "12", "(", true}};
  for (const auto& c : kCases) {
    QVReferenceFilter filter({QV_BarcodeFilteringConditionSetting{BF_ONED, c.pattern}});
    // Installs the barcode condition from the filter's own settings. It has to come before Test,
    // which would otherwise have no such condition to apply.
    QCR_CreateTargetRoiDefConditionFilter(&filter);
    auto* element = qcr::CBarcodeReaderModule::CreateDecodedBarcodeElement();
    element->SetFormat(c.format);
    element->SetText(c.text);
    EXPECT_EQ(filter.Test(*QCR_ConvertElement(element)), c.passes) << c.text << ' ' << c.pattern;
    element->Release();
  }
}

// The barcode condition judges decoded barcodes only: another region passes it, even one that carries a reading of a
// format the condition refuses. A filter without a barcode setting gets no condition, and so passes every barcode.
TEST(Router, FiltersNothingButDecodedBarcodes) {
  QVReferenceFilter::Conditions conditions;
  qcr::CreateBarcodeFilterCondition({QV_BarcodeFilteringConditionSetting{BF_ONED, ""}}, conditions);
  ASSERT_TRUE(conditions.contains(ROET_DECODED_BARCODE));
  qcr::BarcodeResultCommonInfo reading;
  reading.data.SetFormat(BF_QR_CODE);
  // Makes sure that the reading is not of the decoded kind. Otherwise the check below would say
  // nothing about other regions.
  ASSERT_NE(reading.GetRegionType(), ROET_DECODED_BARCODE);
  EXPECT_TRUE(conditions.at(ROET_DECODED_BARCODE)->Test(reading));

  QVReferenceFilter::Conditions none;
  qcr::CreateBarcodeFilterCondition({}, none);
  EXPECT_TRUE(none.empty());
}

// A filter that already tests decoded barcodes keeps its own test: the barcode condition is added only beside none.
TEST(Router, KeepsADecodedBarcodeConditionThatTheFilterHasAlready) {
  struct RefuseAll : QVFilterConditionBase {
    bool Test(const QVRegionObject&) const override { return false; }
  };
  QVReferenceFilter filter({QV_BarcodeFilteringConditionSetting{BF_ONED, ""}});
  // The refusing condition is put in place before the library's function runs, so that the
  // function finds the slot for decoded barcodes taken.
  filter.CreateFilterConditionObject([](const QV_ReferenceObjectFilter&, QVReferenceFilter::Conditions& conditions) {
    conditions[ROET_DECODED_BARCODE] = std::make_unique<RefuseAll>();
  });
  QCR_CreateTargetRoiDefConditionFilter(&filter);
  auto* element = qcr::CBarcodeReaderModule::CreateDecodedBarcodeElement();
  element->SetFormat(BF_ITF);
  // ITF with the text "12" would pass the linear format setting, so a refusal can only come from
  // RefuseAll.
  element->SetText("12");
  EXPECT_FALSE(filter.Test(*QCR_ConvertElement(element)));
  element->Release();
}

TEST(Router, ListsTheRunsOfTheMiddleRow) {
  // The bars reach down to row 2 only: the middle row of five, rows / 2, is the last one they cross.
  QVMatrix image(5, 20, 255);
  image.Fill({2, 0, 3, 3}, 0);
  image.Fill({6, 0, 11, 3}, 0);
  const TemporaryDirectory directory;
  ASSERT_TRUE(QVMatrixWrite(image, directory.Path("bars.png")));
  // Room for 20 pixels at three characters each, plus the end mark. A run of one pixel needs the
  // most room for its width, since "1, " takes three characters.
  char text[61];
  int count = -1;
  ScanStdOnedBarcodeModuleSizeVals(directory.Path("bars.png").c_str(), text, &count);
  // Columns 2 to 4 and 6 to 16 are black, so the row's runs are 2, 3, 1, 11 and 3. The first and
  // the last are the margins and are left out.
  EXPECT_STREQ(text, "3, 1, 11, ");
  EXPECT_EQ(count, 3);
  // The count leaves out the two margins even when the row has fewer runs.
  ASSERT_TRUE(QVMatrixWrite(QVMatrix(5, 20, 255), directory.Path("plain.png")));
  ScanStdOnedBarcodeModuleSizeVals(directory.Path("plain.png").c_str(), text, &count);
  EXPECT_STREQ(text, "");
  // The blank row is a single run, and 1 less 2 is -1.
  EXPECT_EQ(count, -1);
  ScanStdOnedBarcodeModuleSizeVals(directory.Path("missing.png").c_str(), text, &count);
  EXPECT_STREQ(text, "");
  // A file that cannot be read gives a count of 0, which differs from the -1 of a blank row. In
  // both cases the text is made empty, replacing what the previous call wrote.
  EXPECT_EQ(count, 0);
}

TEST(Router, WritesTheRunsWithinTheBuffer) {
  constexpr int kWidth = 400;
  QVMatrix stripes(3, kWidth, 255);
  // Every even column is black, which gives 400 runs of one pixel, the most that this width can
  // hold.
  for (int x = 0; x < kWidth; x += 2) stripes.Fill({x, 0, 1, 3}, 0);
  const TemporaryDirectory directory;
  const std::string path = directory.Path("stripes.png");
  ASSERT_TRUE(QVMatrixWrite(stripes, path));

  // Each buffer is followed by bytes that must stay as they are.
  constexpr char kGuard = '#';
  const auto scan = [&](std::size_t size, bool givesSize, int& count) {
    std::string buffer(size + 16, kGuard);
    // The two functions write the same text, but only this one is told the buffer's size. The
    // other relies on the caller having made enough room.
    givesSize ? ScanStdOnedBarcodeModuleSizeValsInBuffer(path.c_str(), buffer.data(), static_cast<int>(size), &count)
              : ScanStdOnedBarcodeModuleSizeVals(path.c_str(), buffer.data(), &count);
    EXPECT_EQ(buffer.substr(size), std::string(16, kGuard)) << size;
    // Reads up to the first zero byte, so the comparisons below also depend on the text being
    // terminated inside the buffer.
    return std::string(buffer.c_str());
  };
  int count = 0;
  // The buffer holds 3 * 400 + 1 = 1201 bytes. The 398 runs between the margins need 1194
  // characters and the end mark.
  const std::string all = scan(3 * kWidth + 1, false, count);
  EXPECT_EQ(count, kWidth - 2);
  EXPECT_EQ(all.size(), 3u * count);
  // A short buffer gets as much of the start of the text as fits, here 255 characters and the end
  // mark. The count still tells of all 398 runs, so it must not be used to judge how many were
  // written.
  EXPECT_EQ(scan(256, true, count), all.substr(0, 255));
  EXPECT_EQ(count, kWidth - 2);
  // One byte has room for the end mark alone.
  EXPECT_EQ(scan(1, true, count), "");
}

TEST(WorkModes, SuitHowTheBarcodeWasLocated) {
  using namespace qcr;
  const std::vector<std::string> all{"DIRECTLY_SCAN", "BASED_ON_LOC_BIN", "DEEP_ANALYSIS", "SMOOTHING", "DNN_DEBLUR"};
  LocalizedBarcodeObject barcode;
  // A barcode with nothing set gets the task's modes unchanged and in their order. The cases below
  // change one property after another on the same object, so their order matters.
  EXPECT_THAT(ChooseWorkModes(barcode, all, true), ElementsAreArray(all));
  barcode.format.families = family::kPdf417;
  // Deep analysis is the costlier step put back here: it moves behind smoothing but stays in front
  // of the network, which keeps the last place.
  EXPECT_THAT(ChooseWorkModes(barcode, all, true), ElementsAre(all[0], all[1], all[3], all[2], all[4]));
  // Without the network last, deep analysis goes to the very end; already there, it stays.
  EXPECT_THAT(ChooseWorkModes(barcode, {all[0], all[2], all[3]}, true), ElementsAre(all[0], all[3], all[2]));
  EXPECT_THAT(ChooseWorkModes(barcode, {all[0], all[3], all[2]}, true), ElementsAre(all[0], all[3], all[2]));
  // Only an area of PDF417 alone has its deep analysis put back.
  barcode.format.families = family::kPdf417 | family::kQr;
  EXPECT_THAT(ChooseWorkModes(barcode, all, true), ElementsAreArray(all));
  barcode.format.families = family::kPdf417;
  barcode.repeatStatus = RepeatStatus::OnOtherImage;
  EXPECT_THAT(ChooseWorkModes(barcode, all, true), ElementsAre("DEEP_ANALYSIS"));
  // With the default deblur modes a repeat gets deep analysis even where the task's list leaves it out.
  EXPECT_THAT(ChooseWorkModes(barcode, {"DIRECTLY_SCAN"}, true), ElementsAre("DEEP_ANALYSIS"));
  // With modes that are not the default, a repeat from another image keeps just those of the
  // task's modes that suit it, in the task's order.
  EXPECT_THAT(ChooseWorkModes(barcode, all, false), ElementsAre("BASED_ON_LOC_BIN", "DEEP_ANALYSIS"));
  // Here deep analysis is not added when the list lacks it, unlike with the default modes.
  EXPECT_THAT(ChooseWorkModes(barcode, {"DIRECTLY_SCAN", "BASED_ON_LOC_BIN"}, false), ElementsAre("BASED_ON_LOC_BIN"));
  // A repeat within the same image has nothing new for the localisation's binary image.
  barcode.repeatStatus = RepeatStatus::OnSameImage;
  EXPECT_THAT(ChooseWorkModes(barcode, all, false), ElementsAre("DEEP_ANALYSIS"));
  barcode.repeatStatus = RepeatStatus::OnOtherImage;
  // The copy is taken while the barcode counts as a repeat on another image. Its mark image
  // outweighs that status, and direct scanning alone remains.
  LocalizedBarcodeObject marked = barcode;
  marked.markBinaryImage = QVMatrix(4, 4, 0);
  EXPECT_THAT(ChooseWorkModes(marked, all, true), ElementsAre("DIRECTLY_SCAN"));
  // Decoding at once likewise takes precedence over the repeat status, which is still set.
  barcode.decodeAtOnce = true;
  EXPECT_THAT(ChooseWorkModes(barcode, all, true), ElementsAre("DIRECTLY_SCAN"));
}

// An area that a localization model let pass unconfirmed gets the first plain binarisation, and nothing else.
TEST(WorkModes, AnUnconfirmedNeuralAreaGetsOnePlainBinarization) {
  using namespace qcr;
  LocalizedBarcodeObject barcode;
  barcode.neuralVerdict = NeuralVerdict::AcceptedUnconfirmed;
  const std::vector<std::string> modes{"DIRECTLY_SCAN", "THRESHOLD_BINARIZATION", "DIRECT_BINARIZATION"};
  // With the default modes direct binarization is chosen, although threshold binarization stands
  // before it in the list.
  EXPECT_THAT(ChooseWorkModes(barcode, modes, true), ElementsAre("DIRECT_BINARIZATION"));
  // Otherwise the first plain binarization in the task's own order is taken.
  EXPECT_THAT(ChooseWorkModes(barcode, modes, false), ElementsAre("THRESHOLD_BINARIZATION"));
  // A task's own list without a plain binarization leaves nothing to try. None is added on its
  // behalf, so callers must cope with an empty list.
  EXPECT_THAT(ChooseWorkModes(barcode, {"DIRECTLY_SCAN", "SMOOTHING"}, false), ElementsAre());
  barcode.neuralVerdict = NeuralVerdict::Confirmed;
  EXPECT_THAT(ChooseWorkModes(barcode, modes, false), ElementsAreArray(modes));
}

}  // namespace
}  // namespace quorvex::test
