#pragma once

#include <memory>

#include "codec/bit_matrix.h"
#include "platform/imaging/transform.h"
#include "symbology/twod/deblur/deblur_base.h"
#include "symbology/twod/deblur/image_module_grid.h"
#include "symbology/twod/deblur/region_of_interest.h"
#include "symbology/twod/module_sampler.h"

// Steps that the QR Code and Micro QR deblurrers take alike.
namespace quorvex::qcr {

// Checks the measured module size against the area and clamps the area to the image; the module size is then set.
// False for a module below a pixel or above half the area, an area outside the image, or an image more than
// `maxModulesAcross` modules across its smaller side.
bool AcceptDeblurArea(Deblur2DBase& deblurrer, float moduleSize, float maxModulesAcross);

// How many modules the smaller side of the rectangle may hold.
struct ModulesAcross {
  float min;  // exclusive
  float max;
};

// Accepts the area, makes the work image and rectifies it as `family`; the rectangle must then be more than
// `modules.min` modules wide and high. False where any of it fails or time is up.
bool PrepareDeblurSymbol(Deblur2DBase& deblurrer, float moduleSize, ModulesAcross modules, FormatFamily family);

// The valleys of the two root bands are wider than 0.6 modules: the grid then snaps to the edges.
bool HasWideValleys(const BandPair& bands, float moduleSize);

// At least two pixels per module on average, along both axes.
bool HasRoomForModules(const GridPositions& positions);

// The grid of modules between the deblurrer's grid lines on its work image, with their values as sampled.
std::unique_ptr<ImageModuleInfo> SampleModuleGrid(const Deblur2DBase& deblurrer);

// Decides the modules of the grid in `moduleInfo` with `classify` and decodes them with `decode`, which leaves what it
// reads in the deblurrer's result. Where nothing was read and the modules are large, decided modules keep their
// colour, so the sharpened values go to a fresh grid, which is decided and decoded once more. False where deciding
// fails or time is up.
template <class Classify, class Decode>
bool DecodeModuleGrid(Deblur2DBase& deblurrer, std::unique_ptr<ImageModuleInfo>& moduleInfo, Classify classify,
                      Decode decode) {
  if (!classify()) return false;
  decode();
  if (deblurrer.result || !moduleInfo->HasLargeModules()) return true;
  moduleInfo = SampleModuleGrid(deblurrer);
  moduleInfo->SharpenModuleValues();
  if (deblurrer.IsNeedExiting() || !classify()) return false;
  decode();
  return true;
}

// A set bit for each dark module.
codec::BitMatrix ModuleMatrixOf(const ImageModuleInfo& info);

// How well the grey image, sampled through `transform`, agrees with the modules: 0 to 100.
int ScoreModulesOnGrey(const QCRBarocdeModuleSampler& sampler, const Matrix3& transform,
                       const codec::BitMatrix& modules);

}  // namespace quorvex::qcr
