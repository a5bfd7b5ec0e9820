#pragma once

// The header that an application includes. Load a template, decode an image, fetch the results:
//
//   quorvex::qcr::CBarcodeReader reader;
//   reader.InitRuntimeSettingsWithFile("templates/default.json");
//   if (reader.DecodeFile("label.png") == quorvex::kOk) {
//     quorvex::qcr::tagTextResultArray* results = nullptr;
//     reader.GetAllTextResults(&results);
//     for (int i = 0; i < results->count; ++i) std::puts(results->results[i]->text);
//     quorvex::qcr::CBarcodeReader::FreeTextResults(&results);
//   }
//
// Operations that return an int give a Status; none throws.

#include <memory>

#include "quorvex/barcode_format.h"
#include "quorvex/elements.h"
#include "quorvex/export.h"
#include "quorvex/image_data.h"
#include "quorvex/status.h"
#include "quorvex/text_results.h"
#include "quorvex/version.h"

namespace quorvex::qcr {

class BarcodeReaderInner;

// Has no effect: a template file always replaces the one before.
enum ConflictMode { CM_IGNORE = 1, CM_OVERWRITE = 2 };

// A reader serves one thread at a time; a call that meets another one gives kReaderBusy. Readers are independent of
// each other.
class QUORVEX_API CBarcodeReader {
 public:
  CBarcodeReader();
  CBarcodeReader(const CBarcodeReader&) = delete;
  CBarcodeReader& operator=(const CBarcodeReader&) = delete;
  ~CBarcodeReader();

  // QUORVEX_VERSION_STRING of the library that runs.
  static const char* GetVersion();

  // Switches the process-wide log, as the configuration file beside the library does: `mode` 1 writes debug images,
  // 2 text and 3 both; `level` 1 logs the main functions, 5 adds debug images and 9 every detail; 0 turns it off.
  // The files go to `directory`, or where they went before when it is null. A reader made later reads that file
  // again, and its values win.
  static int SetLog(int mode, int level, const char* directory);

  // Loads the templates of a JSON file, and checks all of it; until then nothing can be decoded. A file with an error
  // replaces the loaded one all the same, and every decode then gives its status. On failure `errorMessage` receives
  // the text: for an error inside the file, its JSON path, what is wrong and the refused value.
  int InitRuntimeSettingsWithFile(const char* filePath, ConflictMode mode = CM_OVERWRITE, char* errorMessage = nullptr,
                                  int errorMessageSize = 0);
  // The keys that the last InitRuntimeSettingsWithFile met but does not know, and so ignored, in the order met and
  // each once: the JSON path of the key at `index` is copied to `path` as an error text is. kIndexOutOfRange past the
  // last one.
  int GetUnknownTemplateKey(int index, char* path, int pathSize);

  // Both replace the reader's results. An empty or null template name selects the first template. Finding nothing is
  // no failure, and neither is running into the template's time-out: what was read until then is kept.

  // Reads every page of a PNG, JPEG, TIFF, BMP, GIF, WebP or PNM file. When a page fails, the results of the others
  // remain. A PDF file gives kOk and no results.
  int DecodeFile(const char* fileName, const char* templateName = "");
  // `stride` is the distance from one row to the next, in bytes.
  int DecodeBuffer(const unsigned char* buffer, int width, int height, int stride, ImagePixelFormat format,
                   const char* templateName = "");

  // Gives an independent copy of the last decode's results, to be passed to FreeTextResults.
  int GetAllTextResults(tagTextResultArray** results);
  // Also sets the caller's pointer to null. Null is accepted at both levels.
  static void FreeTextResults(tagTextResultArray** results);

  // These are not offered: they return kUnsupportedOperation and write to none of their arguments. The four that
  // would decode or load also leave no results behind (the template stays).
  int InitRuntimeSettingsWithString(const char* content, ConflictMode mode, char* errorMessage, int errorMessageSize);
  int DecodeFileInMemory(const unsigned char* fileBytes, int fileSize, const char* templateName);
  int DecodeBase64String(const char* base64, const char* templateName);
  int DecodeDIB(void* bitmap, const char* templateName);
  int OutputSettingsToFile(const char* filePath, const char* settingsName);
  int OutputSettingsToString(char* content, int contentSize, const char* settingsName);
  int OutputSettingsToStringPtr(char** content, const char* settingsName);
  void FreeSettingsString(char** content);
  int SetModeArgument(const char* modesName, int index, const char* argumentName, const char* value, char* errorMessage,
                      int errorMessageSize);
  int GetModeArgument(const char* modesName, int index, const char* argumentName, char* value, int valueSize,
                      char* errorMessage, int errorMessageSize);

 private:
  std::unique_ptr<BarcodeReaderInner> m_inner;
};

class QUORVEX_API CBarcodeReaderModule {
 public:
  static const char* GetVersion();
  // Empty elements to fill and add to an intermediate-result unit. The caller releases them.
  static intermediate_results::CLocalizedBarcodeElement* CreateLocalizedBarcodeElement();
  static intermediate_results::CDecodedBarcodeElement* CreateDecodedBarcodeElement();
};

}  // namespace quorvex::qcr

// The reader with three frame operations, which do nothing by design and return 0.
class QUORVEX_API CBarcodeReaderEx : public quorvex::qcr::CBarcodeReader {
 public:
  int SetFrameFrequency(int frequency);
  int SetCountOveredFrame(int count);
  int GetPageCount();
};
