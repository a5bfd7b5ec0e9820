#pragma once

#include "codec/result.h"
#include "codemodel/code_area.h"
#include "platform/core/ref.h"
#include "platform/core/timeout_checker.h"

namespace quorvex::qcr {

// The one attempt of a direct-part-marked area: refines its quad on the images that its marks were found in and reads
// the symbol. `area` is in the coordinates of those images. Null when nothing decodes.
QVRef<codec::Result> TryDecodeDPM(const QCR_CodeArea& area, const QVTimeoutChecker* timeout);

}  // namespace quorvex::qcr
