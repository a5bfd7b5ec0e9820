#include "bounds/classify/format_classifier.h"

#include <memory>

#include "bounds/aztec/aztec_classifier.h"
#include "bounds/databar/databar_classifier.h"
#include "bounds/datamatrix/datamatrix_classifier.h"
#include "bounds/oned/oned_classifier.h"
#include "bounds/pdf417/pdf417_classifier.h"
#include "bounds/qr/qr_classifier.h"
#include "bounds/quad_measures.h"

namespace quorvex::qcr {
namespace {

// Each verdict may take families away that come later in this order.
constexpr FormatFamily kFamilyOrder[] = {family::kOneD,  family::kPdf417, family::kDataMatrix,
                                         family::kAztec, family::kQr,     family::kDataBar};

constexpr float kFormatClassifierMaxOppositeEdgeRatio = 2.0f;

}  // namespace

void BarcodeFormatClassifier::Classify(FormatFamily allowed) const {
  // The convexity test also refuses a straight corner, where two edges run on in one line.
  if (!m_area.IsConvex() || IsTaperedBeyond(m_area, kFormatClassifierMaxOppositeEdgeRatio)) {
    m_area.format.families = family::kNone;
    return;
  }
  for (FormatFamily candidate : kFamilyOrder) {
    if (!m_area.format.Has(candidate & allowed)) continue;
    // Each classifier lives for its family's turn only: nothing looks at it afterwards.
    const std::unique_ptr<SingleFormatClassifier> classifier = CreateClassifier(candidate);
    classifier->Analyse();
    classifier->ApplyToCodeArea(m_area);
  }
}

std::unique_ptr<SingleFormatClassifier> BarcodeFormatClassifier::CreateClassifier(FormatFamily candidate) const {
  switch (candidate) {
    case family::kPdf417:
      return std::make_unique<PDF417Classifier>(m_image, m_area);
    case family::kDataMatrix:
      return std::make_unique<DataMatrixClassifier>(m_image, m_area, m_taskSetting);
    case family::kAztec:
      // Its searches are long enough to heed the reader's time-out. Its bullseye record is taken as the area has it:
      // an area comes here only with the Aztec family, so there is no missing family to mark the record unverified.
      return std::make_unique<AztecCodeClassifier>(m_image, m_area, m_timeout);
    case family::kQr:
      return std::make_unique<QRCodeClassifier>(m_image, m_area, m_taskSetting);
    case family::kDataBar:
      return std::make_unique<DataBarClassifier>(m_image, m_area, m_formatIds);
    default:  // only the families of the order come here, so this is the linear one
      return std::make_unique<OneDBarcodeClassifier>(m_image, m_area, m_formatIds);
  }
}

}  // namespace quorvex::qcr
