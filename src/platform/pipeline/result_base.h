#pragma once

// The parts of result items and results that are the same for every kind of task. A router fills them.

#include <string>
#include <vector>

#include "platform/core/ref.h"
#include "platform/core/status.h"
#include "platform/imaging/transform.h"

namespace quorvex {

class QPWItemBase : public QVObjectBase {
 public:
  QVRef<QPWItemBase> referencedItem;
  std::string targetROIDefName;
  std::string taskName;
};

// Plain fields that the result classes read directly: `ResultImpBase::GetSourceImageHashIdBase` is sourceImageHashId,
// `ResultImpBase::GetErrorStringBase` is the text of errorCode, `ResultImpBase::GetResultItems` is items, and
// `ResultImpBase::HasResultItem` is a search of them. Retain gives the object itself, which is what
// `ResultImpBase::GetCProductResultPtr` gave.
class ResultImpBase : public QVObjectBase {
 public:
  std::string sourceImageHashId;
  int pageNumber = 0;
  int errorCode = kOk;
  Matrix3 rotation;
  std::vector<QVRef<QPWItemBase>> items;
};

}  // namespace quorvex
