#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/pixel_memory.h"
#include "platform/pipeline/dependency_graph.h"
#include "quorvex/image_data.h"
#include "results/text_results.h"

namespace quorvex::qcr {

// The state behind a CBarcodeReader: the loaded templates, the one that is set up, and the last results.
class BarcodeReaderInner {
 public:
  BarcodeReaderInner();
  ~BarcodeReaderInner();

  int InitRuntimeSettingsWithFile(const char* filePath, char* errorMessage, int errorMessageSize);
  int GetUnknownTemplateKey(int index, char* path, int pathSize);
  int DecodeFile(const char* fileName, const char* templateName);
  int DecodeBuffer(const unsigned char* buffer, int width, int height, int stride, ImagePixelFormat format,
                   const char* templateName);
  int GetAllTextResults(tagTextResultArray** results);
  // What a loading or decoding operation that this reader does not offer does: it leaves no results and refuses.
  int DropResultsAndRefuse();

 private:
  template <typename Operation>
  int RunUnlessBusy(Operation operation);
  // Gives each task of the template its task object, unless that template is set up already.
  int ReadQPWBarcodeSetting(const char* templateName);

  // No frame decoding is offered, so the reader has no frame queues or worker threads; it is busy while another call
  // holds this lock. It keeps no decode count and no orientation (its records are upright), and makes its core and
  // data pool afresh for each decode, so there is no `m_pReader` to the core.
  PixelReuse m_pixelReuse;
  std::mutex m_busy;
  QVRef<QV_QPWParameter> m_parameters;
  std::vector<std::string> m_unknownTemplateKeys;
  std::optional<QVDependencyGraph> m_graph;
  std::vector<TextResult> m_results;
};

}  // namespace quorvex::qcr
