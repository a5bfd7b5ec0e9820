// Reads the barcodes of image files and prints one line of JSON for each file. `--help` tells how.
//
// Without --template it uses default.json of the templates folder beside the program (in the build tree) or of the
// share folder of its installation.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quorvex/barcode_reader.h"

namespace {

using quorvex::qcr::CBarcodeReader;

constexpr int kImageFailed = 1;
constexpr int kBadUsage = 2;

constexpr char kUsage[] = "usage: read_barcodes [--template FILE] IMAGE...\n       read_barcodes --help | --version\n";
constexpr char kHelp[] = R"(
Reads the barcodes of image files (PNG, JPEG, TIFF, BMP, GIF, WebP, PNM) and prints one line of JSON for each file,
in the order given.

  --template FILE  the JSON template to read with; by default templates/default.json beside the program,
                   or share/QuorvexBarcodeReader/templates/default.json of its installation
  -h, --help       this text
  --version        the library's version

Each line holds:
  file          the path as given
  status        0, or the negative status of the failure
  error         the text of that status (only when status is not 0)
  milliseconds  the time the reading took
  barcodes      what was read, each with:
    format      the format's name, as in a template's BarcodeFormatIds
    text        the text, as UTF-8
    bytesHex    the bytes the symbol holds, in hexadecimal
    points      the four corners [x,y] in pixels, clockwise
    angle       the turn in degrees
    moduleSize  the module's width in pixels
    confidence  how sure the reading is, in percent
    page        the page of the file, from 0

Exit codes: 0 every file could be read (whether or not it holds barcodes), 1 a file could not be read,
2 bad arguments or a bad template.
)";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The folders that the default template may lie in, relative to where this program is.
std::string FindDefaultTemplate() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& candidate :
         {folder / "templates/default.json", folder / "../share/QuorvexBarcodeReader/templates/default.json"}) {
      if (std::filesystem::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
    }
  }
  return "templates/default.json";
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC2 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // No overlong forms, surrogates, or code points past U+10FFFF.
  if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return 0;
  if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
  return length;
}

// A byte that is no part of well-formed UTF-8 becomes the replacement character, so that every JSON parser takes the
// line; the lines follow the order of the files, which tells a file whose name has such bytes.
void PrintJsonString(std::string_view text) {
  std::putchar('"');
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    const auto first = static_cast<unsigned char>(text[0]);
    if (length == 0) {
      std::fputs("\\ufffd", stdout);
    } else if (first < ' ') {
      std::printf("\\u%04x", first);
    } else {
      if (first == '"' || first == '\\') std::putchar('\\');
      std::fwrite(text.data(), 1, length, stdout);
    }
    text.remove_prefix(std::max<std::size_t>(length, 1));
  }
  std::putchar('"');
}

void PrintBarcode(const quorvex::qcr::TextResultRecord& barcode) {
  std::printf(R"({"format":"%s","text":)", barcode.formatName);
  PrintJsonString(barcode.text);
  std::printf(R"(,"bytesHex":")");
  for (int i = 0; i < barcode.byteCount; ++i) std::printf("%02x", barcode.bytes[i]);

  const quorvex::qcr::LocalizationRecord& place = *barcode.localization;
  std::printf(R"(","points":[)");
  for (int i = 0; i < 4; ++i) std::printf("%s[%d,%d]", i > 0 ? "," : "", place.points[i].x, place.points[i].y);
  std::printf(R"(],"angle":%d,"moduleSize":%d,"confidence":%d,"page":%d})", place.angle, place.moduleSize,
              place.confidence, place.pageNumber);
}

int ReadAndPrint(CBarcodeReader& reader, const char* path) {
  const auto start = std::chrono::steady_clock::now();
  const int status = reader.DecodeFile(path);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;

  std::printf(R"({"file":)");
  PrintJsonString(path);
  std::printf(R"(,"status":%d,)", status);
  if (status != quorvex::kOk) {
    std::printf(R"("error":)");
    PrintJsonString(quorvex::QC_GetErrorString(status));
    std::putchar(',');
  }
  std::printf(R"("milliseconds":%.2f,"barcodes":[)", elapsed.count());

  quorvex::qcr::tagTextResultArray* results = nullptr;
  if (reader.GetAllTextResults(&results) == quorvex::kOk) {
    for (int i = 0; i < results->count; ++i) {
      if (i > 0) std::putchar(',');
      PrintBarcode(*results->results[i]);
    }
    CBarcodeReader::FreeTextResults(&results);
  }
  std::puts("]}");
  std::fflush(stdout);
  return status;
}

bool LoadTemplate(CBarcodeReader& reader, const char* path) {
  char message[512] = "";
  int status = reader.InitRuntimeSettingsWithFile(path, quorvex::qcr::CM_OVERWRITE, message, sizeof message);
  if (status == quorvex::kOk) {
    // A file without templates is found out by its first use, for which one pixel will do.
    const unsigned char pixel = 0;
    status = reader.DecodeBuffer(&pixel, 1, 1, 1, quorvex::IPF_GRAYSCALE);
  }
  if (status != quorvex::kOk) {
    std::fprintf(stderr, "%s: %s (%d)\n", path, *message ? message : quorvex::QC_GetErrorString(status), status);
  }
  return status == quorvex::kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::string templatePath;
  std::vector<const char*> images;
  bool isUsageValid = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("read_barcodes %s\n", CBarcodeReader::GetVersion());
      return 0;
    }
    if (argument == "--template" && i + 1 < argc) {
      templatePath = argv[++i];
    } else if (StartsWith(argument, "-")) {
      isUsageValid = false;
    } else {
      images.push_back(argv[i]);
    }
  }
  if (!isUsageValid || images.empty()) {
    std::fputs(kUsage, stderr);
    return kBadUsage;
  }

  CBarcodeReader reader;
  if (templatePath.empty()) templatePath = FindDefaultTemplate();
  if (!LoadTemplate(reader, templatePath.c_str())) return kBadUsage;
  int exitCode = 0;
  for (const char* image : images) {
    if (ReadAndPrint(reader, image) != quorvex::kOk) exitCode = kImageFailed;
  }
  return exitCode;
}
