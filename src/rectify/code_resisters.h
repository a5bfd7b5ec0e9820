#pragma once

// The resisters of the two symbologies that are rectified: each prepares its family's data for the road that the
// base has chosen and runs it.

#include "rectify/datamatrix_resister.h"
#include "rectify/deformation_resister.h"
#include "rectify/qr_resister.h"
