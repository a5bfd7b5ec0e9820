#pragma once

#include <vector>

#include "platform/pipeline/dependency_graph.h"
#include "quorvex/image_data.h"
#include "results/text_results.h"

namespace quorvex::qcr {

// Runs buffers and files through a template that has been set up, and collects their results. It lives for one
// decode only and so keeps no file name, task object, loader value or frame flag between decodes: the reader holds
// the graph, and the records go straight into the reader's list.
class BarcodeReaderCore {
 public:
  BarcodeReaderCore(const QVDependencyGraph& graph, std::vector<TextResult>& results)
      : m_graph(graph), m_results(results) {}

  int DecodeBuffer(const unsigned char* buffer, int width, int height, int stride, ImagePixelFormat format);
  int DecodeFile(const char* path);

 private:
  // Gives kTimeout when the deadline has passed.
  int DecodeQPWImg(const QVMatrix& image, int pageNumber, const Matrix3& orientation, const QVTimeoutChecker& deadline);

  const QVDependencyGraph& m_graph;
  std::vector<TextResult>& m_results;
};

}  // namespace quorvex::qcr
