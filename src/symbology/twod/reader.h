#pragma once

#include <memory>
#include <string>

#include "codec/result.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "settings/modes.h"

namespace quorvex::qcr {

class QCR_CodeArea;
struct DecodeHints;
struct QCRSamplerResult;

// How a symbol with alignment patterns may be sampled.
struct PartitionModes {
  bool wholeBarcode = true;        // Sample the symbol through one transform.
  bool alignmentPartition = true;  // Sample it in blocks between its alignment patterns.
};
// From the hints' format specification; both when it has none, or lists neither.
PartitionModes PartitionModesOf(const DecodeHints* hints);

// What every reader of one decode attempt works with. Nothing is owned.
struct ReaderContext {
  QCR_CodeArea* codeArea = nullptr;
  const QVTimeoutChecker* timeoutChecker = nullptr;  // May be null.
  const DecodeHints* hints = nullptr;
};

// Reads one two-dimensional format from a binarised code area.
class Reader {
 public:
  explicit Reader(const ReaderContext& context);
  virtual ~Reader() = default;

  // Null when nothing was read. moduleImage receives the grey value at each module centre.
  virtual QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix& greyImage,
                                      QVMatrix& moduleImage) = 0;

 protected:
  // Another decode thread has found a confident result.
  bool IsStopped() const;

  // The result of a symbol that was sampled and decoded, with all but its confidence and its details.
  QVRef<codec::Result> MakeResult(uint64_t format, const codec::DecoderResult& decoded,
                                  const QCRSamplerResult& sampled) const;

  QCR_CodeArea* m_pCodeArea;
  const QVTimeoutChecker* m_pTimeoutChecker;
  const DecodeHints* m_pHints;

  // From the hints' format specification.
  MirrorMode m_mirrorMode = MM_BOTH;
  PartitionModes m_partitionModes;
};

// The confidence of a symbol with this rating of its size and level, from how cleanly it was sampled and how many of
// its codewords were sound.
// Its sound codewords' share of the sampling confidence is truncated to whole points, unless `unrounded`.
int CalcReadConfidence(int symbolScore, int samplingConfidence, const codec::DecoderResult& decoded,
                       bool unrounded = false);

// Writes a sampled module matrix to the log as a debug image, when the log's level asks for it.
void LogSampledModules(const codec::BitMatrix& bits, const std::string& imageName);

// Each is defined beside its symbology.
std::unique_ptr<Reader> CreateQRCodeReader(const ReaderContext& context);
std::unique_ptr<Reader> CreateDataMatrixReader(const ReaderContext& context);
std::unique_ptr<Reader> CreatePDF417Reader(const ReaderContext& context);
std::unique_ptr<Reader> CreateAztecReader(const ReaderContext& context);
std::unique_ptr<Reader> CreateMaxiCodeReader(const ReaderContext& context);
std::unique_ptr<Reader> CreateMicroQRCodeReader(const ReaderContext& context);
std::unique_ptr<Reader> CreateMicroPDF417Reader(const ReaderContext& context);
std::unique_ptr<Reader> CreateDotCodeReader(const ReaderContext& context);

}  // namespace quorvex::qcr
