#pragma once

// A small task router on the exported C functions. Details, ECI segments, the mirrored flag and intermediate results
// reach a caller only on this road.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pipeline/dependency_graph.h"
#include "platform/pipeline/result_base.h"
#include "quorvex/result_items.h"
#include "support/reading.h"

namespace quorvex::test {

enum class Scheduling {
  Inline,      // Decoding runs inside localisation.
  Concurrent,  // Localisation has a thread of its own.
  Lockstep,    // The same, and it waits for each area to be decoded.
};

struct Capture {
  qcr::CDecodedBarcodesResult& Result() const { return dynamic_cast<qcr::CDecodedBarcodesResult&>(*owner); }
  std::vector<std::string> Texts() const;

  QVRef<ResultImpBase> owner;
  std::vector<const qcr::CBarcodeResultItem*> items;
};

class Router {
 public:
  // Sets up the first template of the text, or throws.
  explicit Router(const std::string& templateJson = MakeTemplate(),
                  CAbstractIntermediateResultReceiver* receiver = nullptr);

  // `beforeDecoding` is called with the image whenever located barcodes wait to be decoded on a thread of their own.
  Capture Read(const QVMatrix& image, Scheduling scheduling = Scheduling::Inline,
               const std::function<void(const QVSourceImageObject&)>& beforeDecoding = {});
  // Looks only at a part of the image, cut out as a region of its own.
  Capture ReadPart(const QVMatrix& image, const QVRect& part);
  // A document page, by the shapes drawn on it and its pixels, if it has any.
  Capture ReadPage(const QVImageData& page);

 private:
  Capture Run(const QVRef<QVRegionObject>& region, Scheduling scheduling,
              const std::function<void(const QVSourceImageObject&)>& beforeDecoding = {});

  IntermediateResultReceiverVector m_receivers;
  std::optional<QVDependencyGraph> m_graph;
};

}  // namespace quorvex::test
