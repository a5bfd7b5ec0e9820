#pragma once

#include <optional>

#include "codemodel/area_records.h"
#include "codemodel/decode_hints.h"
#include "settings/modes.h"
#include "symbology/maxicode/module_reading.h"
#include "symbology/twod/sampler_result.h"

namespace quorvex::qcr {

// Brings a MaxiCode upright, cuts it out and reads its modules. Result points refer to the images it was given.
// `CreateMXSampler` is this class's constructor, called directly by the reader.
class MXSampler {
 public:
  // The two images are equally large.
  MXSampler(const QVMatrix& binaryImage, const QVMatrix& greyImage, const DecodeHints* hints, MirrorMode mirrorMode)
      : m_pHints(hints), m_mirrorMode(mirrorMode), m_working(binaryImage, greyImage) {}

  // Nothing when the orientation patterns round the recorded bullseye are not found. Call it once.
  std::optional<QCRSamplerResult> SampleMaxiCodeGrid(const CodeAreaImageRecord& area, QVMatrix& moduleImage);

  // A second opinion from evenly spaced modules, when the first was taken on measured rows and columns.
  std::optional<QCRSamplerResult> SampleSecondPass() const;

  bool IsMirrored() const { return m_working.references.mirrored; }

 private:
  // The two images, with the bullseye and the patterns in them, on their way from the input to the bare symbol.
  struct WorkingImages {
    WorkingImages(const QVMatrix& binaryImage, const QVMatrix& greyImage) : binary(binaryImage), m_grey(greyImage) {}

    void Rotate(int degrees);
    void Warp(const Matrix3& transform, int width, int height);
    void Crop(const QVRect& rect);
    void MapPoints(const Matrix3& transform, QVPoint (*toPixel)(QVPointF) = RoundPoint);
    // The grey image, warped now if its warp is still waiting.
    const QVMatrix& Grey();
    void SetGrey(QVMatrix grey);

    QVMatrix binary;
    Matrix3 operateMatrix{};  // From the sampler's input to these images.
    QVPoint centre{};
    codec::maxicode::ReferencePoints references{};

   private:
    void WarpImages(const Matrix3& transform, int width, int height);

    // Until the symbol is cut out only the binary image is read: the grey one is warped once the part that is kept
    // is known, and only that part.
    struct PendingWarp {
      QVMatrix source;
      Matrix3 transform;
      int width = 0;
      int height = 0;
    };
    static Interpolation InterpolationFor(const QVMatrix& grey) {
      return grey.IsBinary() ? Interpolation::Nearest : Interpolation::Linear;
    }

    QVMatrix m_grey;
    std::optional<PendingWarp> m_pendingWarp;
  };

  std::optional<codec::maxicode::ModuleReading> ReadModules(const CodeAreaImageRecord& area, QVMatrix& moduleImage);
  bool BringUpright(const CodeAreaImageRecord& area);
  void CutOutSymbol(float bullseyeRadius);
  void CropToWhiteRectangle(float bullseyeRadius, double symbolSize);
  bool CheckMaxiCodeCropFit() const;
  codec::maxicode::ModuleReading ReadEvenlySpacedModules() const;
  std::optional<QuadPoints> ComputeMaxiCodeRetryArea() const;
  std::optional<CodeAreaImageRecord> PrepareMaxiCodeRetryImages(const CodeAreaImageRecord& area,
                                                                const QuadPoints& quad);
  QCRSamplerResult ToSamplerResult(codec::maxicode::ModuleReading reading) const;

  const DecodeHints* m_pHints;  // May be null.
  MirrorMode m_mirrorMode;
  WorkingImages m_working;
  codec::maxicode::ModulePitch m_pitch;
  bool m_wasGridMeasured = false;
};

}  // namespace quorvex::qcr
