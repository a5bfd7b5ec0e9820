#include "reader/reader_core.h"

#include <filesystem>
#include <string_view>

#include "platform/core/input_file.h"
#include "platform/core/log.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/pixel_buffer.h"

namespace quorvex::qcr {
namespace {

// Sends the debug images of one file to a directory of its name.
class DebugDirectory {
 public:
  explicit DebugDirectory(const char* path) : m_isOpen(QVLog::AllowLogging(1, kLogImages)) {
    // The file-name part of the path, which `PathHelper::GetFileNameFromFilePath` gave.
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

bool IsPdf(const InputFile& file) {
  constexpr std::string_view kSignature = "%PDF";
  const std::vector<std::uint8_t> start = file.ReadStart(kSignature.size());
  return std::string_view(reinterpret_cast<const char*>(start.data()), start.size()) == kSignature;
}

// The time-out is a budget that the template sets, so using it up is no failure.
int TimeoutIsNoFailure(int status) { return status == kTimeout ? kOk : status; }

}  // namespace

int BarcodeReaderCore::DecodeBuffer(const unsigned char* buffer, int width, int height, int stride,
                                    ImagePixelFormat format) {
  FunctionLog log(1, "BarcodeReaderCore::DecodeBuffer");
  QVMatrix image;
  // A buffer that cannot be taken as an image returns why, rather than 0 with nothing read, so that a caller can
  // tell a bad size or format from an image without barcodes.
  const int status = GetMatrixByPixels(buffer, width, height, stride, format, image);
  // `SetResultTransforms` is folded into this call: a buffer has no orientation, so its records get the identity
  // transform as they are made.
  return status == kOk ? TimeoutIsNoFailure(DecodeQPWImg(image, 0, Matrix3(), m_graph.StartTimeout())) : status;
}

// The pages of a file share one time-out, which runs from the call on.
int BarcodeReaderCore::DecodeFile(const char* path) {
  const QVTimeoutChecker deadline = m_graph.StartTimeout();
  // The file is opened once and stays open for the loader, so that what is tested for a PDF is what gets decoded.
  const InputFile file(path);
  if (!file.IsOpen()) return kFileNotFound;
  QVLog::WriteTextLog(1, "File: %s", path);
  // A PDF file leaves before its debug directory is opened: nothing would be written into it.
  if (IsPdf(file)) return kOk;

  const DebugDirectory debugDirectory(path);
  // The loader reports no values back, so there is no `OnLoaderValue` to store one: nothing here would read it. Nor
  // does it poll the caller to learn whether to go on; it is given the deadline instead.
  return TimeoutIsNoFailure(QCRImgIOModuleLoader::DecodeOpenFile(
      file,
      // The loader hands each page already decoded; a page without pixels gives kInvalidImage below and adds nothing.
      // `OnFilePage` and `DecodePageBitmap` are folded into this handler: the loader hands each page decoded and with
      // its number, so there is no bitmap to turn into a matrix, and the page's orientation goes with its records.
      [&](const ImagePage& page) {
        const Matrix3 orientation = PageOrientationMatrix(page.orientation, page.image.GetCols(), page.image.GetRows());
        return DecodeQPWImg(page.image, page.number, orientation, deadline);
      },
      deadline));
}

int BarcodeReaderCore::DecodeQPWImg(const QVMatrix& image, int pageNumber, const Matrix3& orientation,
                                    const QVTimeoutChecker& deadline) {
  if (image.empty()) return kInvalidImage;
  // This check is ours: a page of a file whose time is spent is not started.
  if (deadline.IsNeedExiting()) return kTimeout;
  // The graph runs the tasks in order on this thread and gives back their decoded barcodes, so there are no
  // definition outputs (`QVROIDefOutput`) whose results are counted (`QVOutputBase::GetResultCount`) or whose status
  // is asked (`QVOutputBase::GetResultStatus`). The caches of the run go with its data pool, so nothing is left for
  // `GetCacheManager` and `DataCacheManager::CleanAllCacheMap` to clean. What a page read before its time ran out is
  // kept, since a spent time is no failure. A task that failed on the image (out of memory, say) is reported in the
  // status rather than hidden behind 0; the barcodes it read before that are kept all the same, and the loader goes on
  // with the next page.
  const QVDependencyGraph::Outcome outcome = m_graph.Run(image, pageNumber, deadline);
  const DecodedBarcodeList barcodes = RegionsAs<DecodeBarcodeObject>(outcome.results);
  // `GatherTextResults` is folded in here: a record is only the item, its page and its orientation, and the caller's
  // array is made from them when asked for. No target definition is told of the outputs: nothing here reads back what
  // it would note.
  for (const auto& barcode : barcodes) {
    m_results.push_back({MakeRef<BarcodeResultItemImp>(*barcode), pageNumber, orientation});
  }
  QVLog::WriteTextLog(9, "DecodeQPWImg vecResults %d", static_cast<int>(barcodes.size()));
  return outcome.status;
}

}  // namespace quorvex::qcr
