#pragma once

#include "bounds/binary_colors.h"
#include "codemodel/code_area.h"
#include "platform/analysis/probe_line.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// Decides whether a code area belongs to one format family. Lives for one Analyse and one ApplyToCodeArea, owned by the
// factory alone, so it is not reference counted. It carries no shared object (`m_sharedObject`) beside the image and
// area: what a family needs more is handed to its own constructor.
class SingleFormatClassifier {
 public:
  SingleFormatClassifier(const QVMatrix& binaryImage, const QCR_CodeArea& area)
      : m_image(binaryImage), m_codeArea(area), m_colors(area.inverted) {}
  SingleFormatClassifier(const SingleFormatClassifier&) = delete;
  SingleFormatClassifier& operator=(const SingleFormatClassifier&) = delete;
  virtual ~SingleFormatClassifier() = default;

  // Measures the family's features.
  virtual void Analyse() = 0;
  // Writes the verdict into the area that the classifier was built from. True when the family holds.
  virtual bool ApplyToCodeArea(QCR_CodeArea& area) = 0;

 protected:
  const QVMatrix& m_image;
  // The caller's area itself, read only, rather than a copy: the families are built one after another, each once the
  // last has applied its verdict, so it holds what a copy made at construction would.
  const QCR_CodeArea& m_codeArea;
  // The bar and background values (`m_blackValue`, `m_whiteValue`), taken from the area's light-on-dark flag, which is
  // not kept apart (`m_isInverted`): m_codeArea.inverted holds it.
  const BinaryColorInvertor m_colors;
};

// Whether the pixels of the seed's value form a speck or a line of up to two pixels' width there, rather than a blob.
// The base classifier's thin-component test, a free function rather than a static member: it reads nothing of a
// classifier.
bool IsThinComponentAtPoint(const QVMatrix& binaryImage, QVPoint seed);

// Gaps that a probe line has bridged may be noise or, when they are many and thin, bars and spaces of one pixel.
bool HasManyBridgedGaps(const QV_BinaryImageProbeLine& line);
int CountThinGaps(const QVMatrix& binaryImage, const QV_BinaryImageProbeLine& line);

}  // namespace quorvex::qcr
