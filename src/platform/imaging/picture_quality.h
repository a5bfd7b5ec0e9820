#pragma once

#include "platform/imaging/matrix.h"

namespace quorvex {

// What a few rows and columns tell about how a grey picture was taken.
struct PictureQuality {
  int darkest = 0;  // the extreme levels, stray pixels aside
  int brightest = 0;
  float noise = 0;      // its standard deviation in the plainest parts, in grey levels
  float edgeWidth = 0;  // the pixels in which the sharper edges rise from 1/4 to 3/4 of their height; 0 without edges
  // The paper beside the print when a highlight, such as a lamp's reflection, is far brighter than it; else 255.
  int paper = 255;

  int Contrast() const { return brightest - darkest; }
};

PictureQuality MeasurePictureQuality(const QVMatrix& gray);

}  // namespace quorvex
