#include "quorvex/barcode_reader.h"

#include <utility>

#include "codemodel/located_barcode.h"
#include "platform/core/log.h"
#include "quorvex/router_interface.h"
#include "reader/guarded_call.h"
#include "reader/reader_inner.h"

namespace quorvex::qcr {
namespace {

// With the one reference that the caller gets.
template <typename Element>
Element* CreateElement() {
  const auto element = MakeRef<Element>();
  element->Retain();
  return element.get();
}

}  // namespace

// `DllMain` has no counterpart: on this platform a shared library has no entry function, and whatever the process needs
// once is set up by static initialisers as the library loads.
CBarcodeReader::CBarcodeReader() : m_inner(std::make_unique<BarcodeReaderInner>()) {}

CBarcodeReader::~CBarcodeReader() = default;

const char* CBarcodeReader::GetVersion() { return QCR_GetVersion(); }

int CBarcodeReader::SetLog(int mode, int level, const char* directory) {
  return GuardedCall([&] {
    if (directory) QVLog::SetDirectory(directory);
    QCR_SetLog(mode, level);
    return kOk;
  });
}

int CBarcodeReader::InitRuntimeSettingsWithFile(const char* filePath, ConflictMode, char* errorMessage,
                                                int errorMessageSize) {
  return m_inner->InitRuntimeSettingsWithFile(filePath, errorMessage, errorMessageSize);
}

int CBarcodeReader::GetUnknownTemplateKey(int index, char* path, int pathSize) {
  return m_inner->GetUnknownTemplateKey(index, path, pathSize);
}

int CBarcodeReader::DecodeFile(const char* fileName, const char* templateName) {
  return m_inner->DecodeFile(fileName, templateName);
}

int CBarcodeReader::DecodeBuffer(const unsigned char* buffer, int width, int height, int stride,
                                 ImagePixelFormat format, const char* templateName) {
  return m_inner->DecodeBuffer(buffer, width, height, stride, format, templateName);
}

int CBarcodeReader::GetAllTextResults(tagTextResultArray** results) { return m_inner->GetAllTextResults(results); }

void CBarcodeReader::FreeTextResults(tagTextResultArray** results) {
  if (results) DestroyTextResultArray(std::exchange(*results, nullptr));
}

// The operations below are not offered: they refuse with kUnsupportedOperation and write to none of their arguments.
// They do not answer 0, which would tell a caller that an image was read or the settings were written or changed.
// Those that would load or decode also drop the last results, so that no caller takes them for the new image's.
int CBarcodeReader::InitRuntimeSettingsWithString(const char*, ConflictMode, char*, int) {
  return m_inner->DropResultsAndRefuse();
}
int CBarcodeReader::DecodeFileInMemory(const unsigned char*, int, const char*) {
  return m_inner->DropResultsAndRefuse();
}
int CBarcodeReader::DecodeBase64String(const char*, const char*) { return m_inner->DropResultsAndRefuse(); }
int CBarcodeReader::DecodeDIB(void*, const char*) { return m_inner->DropResultsAndRefuse(); }
int CBarcodeReader::OutputSettingsToFile(const char*, const char*) { return kUnsupportedOperation; }
int CBarcodeReader::OutputSettingsToString(char*, int, const char*) { return kUnsupportedOperation; }
int CBarcodeReader::OutputSettingsToStringPtr(char**, const char*) { return kUnsupportedOperation; }
void CBarcodeReader::FreeSettingsString(char**) {}
int CBarcodeReader::SetModeArgument(const char*, int, const char*, const char*, char*, int) {
  return kUnsupportedOperation;
}
int CBarcodeReader::GetModeArgument(const char*, int, const char*, char*, int, char*, int) {
  return kUnsupportedOperation;
}

const char* CBarcodeReaderModule::GetVersion() { return QCR_GetVersion(); }

intermediate_results::CLocalizedBarcodeElement* CBarcodeReaderModule::CreateLocalizedBarcodeElement() {
  return CreateElement<LocalizedBarcodeObject>();
}

intermediate_results::CDecodedBarcodeElement* CBarcodeReaderModule::CreateDecodedBarcodeElement() {
  return CreateElement<DecodeBarcodeObject>();
}

}  // namespace quorvex::qcr

int CBarcodeReaderEx::SetFrameFrequency(int) { return 0; }
int CBarcodeReaderEx::SetCountOveredFrame(int) { return 0; }
int CBarcodeReaderEx::GetPageCount() { return 0; }
