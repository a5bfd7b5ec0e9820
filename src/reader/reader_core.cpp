#include "reader/reader_core.h"

#include <filesystem>
#include <fstream>
#include <string_view>

#include "platform/core/log.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/pixel_buffer.h"

namespace quorvex::qcr {
namespace {

// Sends the debug images of one file to a directory of its name.
class DebugDirectory {
 public:
  explicit DebugDirectory(const char* path) : m_isOpen(QVLog::AllowLogging(1, kLogImages)) {
    if (m_isOpen) QVLog::AddDirLayer(std::filesystem::path(path).filename().string());
  }
  DebugDirectory(const DebugDirectory&) = delete;
  DebugDirectory& operator=(const DebugDirectory&) = delete;
  ~DebugDirectory() {
    if (m_isOpen) QVLog::PopDirLayer();
  }

 private:
  bool m_isOpen;
};

bool IsPdf(std::istream& file) {
  constexpr std::string_view kSignature = "%PDF";
  char start[kSignature.size()] = {};
  file.read(start, sizeof start);
  return std::string_view(start, sizeof start) == kSignature;
}

}  // namespace

int BarcodeReaderCore::DecodeBuffer(const unsigned char* buffer, int width, int height, int stride,
                                    ImagePixelFormat format) {
  FunctionLog log(1, "BarcodeReaderCore::DecodeBuffer");
  QVMatrix image;
  const int status = GetMatrixByPixels(buffer, width, height, stride, format, image);
  return status == kOk ? DecodeQPWImg(image, 0, Matrix3()) : status;
}

int BarcodeReaderCore::DecodeFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return kFileNotFound;
  QVLog::WriteTextLog(1, "File: %s", path);
  if (IsPdf(file)) return kOk;

  const DebugDirectory debugDirectory(path);
  return QCRImgIOModuleLoader::QCR_DecodeFile(path, [this](const ImagePage& page) {
    const Matrix3 orientation = PageOrientationMatrix(page.orientation, page.image.GetCols(), page.image.GetRows());
    return DecodeQPWImg(page.image, page.number, orientation);
  });
}

int BarcodeReaderCore::DecodeQPWImg(const QVMatrix& image, int pageNumber, const Matrix3& orientation) {
  if (image.empty()) return kInvalidImage;
  const QVDependencyGraph::Outcome outcome = m_graph.Run(image, pageNumber);
  const DecodedBarcodeList barcodes = RegionsAs<DecodeBarcodeObject>(outcome.results);
  for (const auto& barcode : barcodes) {
    m_results.push_back({MakeRef<BarcodeResultItemImp>(*barcode), pageNumber, orientation});
  }
  QVLog::WriteTextLog(9, "DecodeQPWImg vecResults %d", static_cast<int>(barcodes.size()));
  // The time-out is a budget that the template sets, so using it up is no failure.
  return outcome.status == kTimeout ? kOk : outcome.status;
}

}  // namespace quorvex::qcr
