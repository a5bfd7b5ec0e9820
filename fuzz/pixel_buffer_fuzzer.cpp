// Input: template choice, pixel format, width, height and stride, then pixels, which repeat to fill the buffer.

#include <vector>

#include "fuzz_input.h"

using namespace quorvex;

namespace {

// The names are the fuzzer's choice byte modulo 3. Template 0 sets only a timeout, 1 leads to a
// task with the extra barcode options switched on, and 2 to one with other localization modes.
constexpr char kTemplates[] = R"({
  "PixweaveTemplates": [{"Name": "0", "Timeout": 2000}, {"Name": "1", "Timeout": 2000, "TargetROIDefNames": ["all"]},
                        {"Name": "2", "Timeout": 2000, "TargetROIDefNames": ["other modes"]}],
  "TargetROIDefOptions": [{"Name": "all", "TaskNames": ["all"]}, {"Name": "other modes", "TaskNames": ["other modes"]}],
  "BarcodeReaderTaskSettingOptions": [
    {"Name": "all", "BarcodeFormatIds": ["BF_ALL"], "ExpectedBarcodesCount": 9, "BarcodeFormatSpecificationNameArray": ["extras"]},
    {"Name": "other modes", "BarcodeFormatIds": ["BF_ALL"], "SectionArray": [{"Section": "BarcodeLocalization", "StageArray": [
      {"Stage": "LocalizeCandidateBarcodes", "LocalizationModes": [
        {"Mode": "LM_LINES"}, {"Mode": "LM_STATISTICS_POSTAL_CODE"}, {"Mode": "LM_SCAN_DIRECTLY", "IsOneDStacked": 1}]}]},
      {"Section": "BarcodeDecoding"}]}],
  "BarcodeFormatSpecificationOptions": [{"Name": "extras", "BarcodeFormatIds": ["BF_ALL"], "EnableAddOnCode": 1,
    "EnableQRCodeModel1": 1, "EnableDataMatrixECC000-140": 1}]})";

// A binary buffer gets an eighth of this, so either limit comes to 262144 pixels.
constexpr std::int64_t kMaxBytes = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built and loaded on the first call only; later inputs share the same reader.
  static qcr::CBarcodeReader reader;
  static const int loaded = fuzz::LoadTemplate(reader, kTemplates);
  if (loaded != kOk) std::abort();

  fuzz::FuzzInput input(data, size);
  const std::string name = std::to_string(input.Byte() % 3);
  // Gives -1 to 16, which is why seeds store the format plus 1.
  const auto format = static_cast<ImagePixelFormat>(input.Byte() % 18 - 1);
  const int width = input.Word();
  const int height = input.Word();
  const int stride = input.Word();
  // At least 1, so that zero or negative sizes still reach DecodeBuffer with a real buffer behind
  // them.
  const std::int64_t bytes = std::max<std::int64_t>(std::int64_t{stride} * height, 1);
  // Returning -1 keeps the input out of libFuzzer's corpus. The check for an empty rest also
  // guards the modulo below against division by zero.
  if (input.Rest().empty() || bytes > (format == IPF_BINARY ? kMaxBytes / 8 : kMaxBytes)) return -1;

  std::vector<unsigned char> pixels(bytes);
  // With 3 bytes left, pixel byte 4 is input byte 1, so a short input can fill a large picture.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = input.Rest()[i % input.Rest().size()];
  const int status = reader.DecodeBuffer(pixels.data(), width, height, stride, format, name.c_str());
  // A buffer that is sound in any format must be read, so an exception inside does not pass unseen.
  if (status != kOk && width > 0 && height > 0 && stride >= width && format == IPF_GRAYSCALE) std::abort();
  fuzz::FetchResults(reader);
  return 0;
}
