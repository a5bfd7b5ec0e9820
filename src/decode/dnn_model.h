#pragma once

// The neural models of one task: the localization models that find barcodes in an image and the deblur models that
// restore a blurred code area before it is decoded.

#include <vector>

#include "codemodel/code_area.h"
#include "platform/imaging/transform.h"
#include "settings/model_wrappers.h"

namespace quorvex {
class QCR_BarcodeReaderTaskSetting;
}

namespace quorvex::qcr {

// A code area restored by a deblur model.
struct DeblurredArea {
  QVMatrix image;  // empty when the model gave none
  QVRef<QCR_CodeArea> area;
  // The bars of the restored image differ much from those of the enlarged original along its middle row.
  bool largeDifference = false;
};

// Built once for a task region and only read afterwards, so threads may share it. It needs no model base of the
// imaging layer (`QV_DNNModle`): the wrappers it holds run the networks, so a shared object is all it derives from.
class QCR_DnnModel : public QVObjectBase {
 public:
  QCR_DnnModel(std::vector<QVRef<QCR_LocalizationModelWrapper>> localizationModels,
               std::vector<QVRef<QCR_DeblurModelWrapper>> deblurModels, const QCR_BarcodeReaderTaskSetting* task);

  // The first model, in configuration order, that serves a format of the container; empty when none does.
  QVRef<QCR_DeblurModelWrapper> GetDeblurModel(const BarcodeFormatContainer& formats) const;
  QVRef<QCR_LocalizationModelWrapper> GetLocalizationModel(const BarcodeFormatContainer& formats) const;
  const std::vector<QVRef<QCR_LocalizationModelWrapper>>& GetLocalizationModels() const { return m_localizationModels; }

  // Cuts the area out of the grey image, upright and with a margin, restores it with its deblur model and maps the
  // area into the restored image, with its bounds refitted there. `transform` receives the map from the image to the
  // restored one. Without a model, a usable crop or an area that fits the restored image, no image comes back.
  DeblurredArea BarcodeAreaDeblur(const QVMatrix& image, const QCR_CodeArea& area, Matrix3& transform) const;

  // Whether the localization model finds a barcode around the area again, in a crop of the grey image about it;
  // true when no model serves the area. Without a model given, one for the area's family is chosen. `foundAreas`
  // receives what the model found, in the image's coordinates.
  bool FilterCodeArea(const QVMatrix& image, const QCR_CodeArea& area, CodeAreaList* foundAreas = nullptr,
                      const QCR_LocalizationModelWrapper* model = nullptr) const;

  // Refits the area's quadrilateral on a binary image: the ends of the bars of a linear area, the bounds of others.
  void AdjustDnnLocatedAreaBounds(QCR_CodeArea& area, const QVMatrix& binary) const;

 private:
  struct Crop;
  Crop CropAreaForDeblurModel(const QVMatrix& image, const QCR_CodeArea& area,
                              const QCR_DeblurModelWrapper& model) const;
  bool IsNeuralDeblurOnly() const;

  std::vector<QVRef<QCR_LocalizationModelWrapper>> m_localizationModels;
  std::vector<QVRef<QCR_DeblurModelWrapper>> m_deblurModels;
  const QCR_BarcodeReaderTaskSetting* m_taskSetting;  // the task setting whose models these are; not owned
};

// Runs the localization model on a grey image. A region that it is sure of becomes a new area of the image, appended
// to `areas`; a less sure one only adds its family to the areas of `areas` that hold its centre.
void QCR_DnnModel_LocatedBarcode(const QVMatrix& image, const QCR_LocalizationModelWrapper& model, CodeAreaList& areas);

// Brings the first and the third edge of an area in a restored image back into its rows along the side edges;
// false when a vertex still lies outside the image.
bool FitDeblurredAreaToImage(QCR_CodeArea& area, const QVMatrix& image);

// The block exponent of a binarizer for this module size: 2 to that power covers a module.
int DeblurBinarizerShift(float moduleSize);

}  // namespace quorvex::qcr
