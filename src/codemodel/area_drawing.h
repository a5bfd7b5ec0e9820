#pragma once

#include "codemodel/code_area.h"

namespace quorvex::qcr {

// Outlines the area on a colour image in the colour of its family, and numbers its vertices.
void DrawCodeAreaForDebug(QVMatrix& canvas, const QCR_CodeArea& area);

}  // namespace quorvex::qcr
