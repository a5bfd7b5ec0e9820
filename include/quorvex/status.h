#pragma once

#include "quorvex/export.h"

namespace quorvex {

// What an operation that returns an int reports: 0 for success, a negative code otherwise.
enum Status : int {
  kOk = 0,
  kInvalidImage = -10000,  // also: no image to work on, or an internal failure while reading one
  kNoMemory = -10001,
  kNullArgument = -10002,
  kFileNotFound = -10005,
  kUnsupportedFileType = -10006,
  kIndexOutOfRange = -10008,
  kImageReadFailed = -10012,
  kTimeout = -10026,
  kJsonParseFailed = -10030,
  kJsonTypeInvalid = -10031,
  kJsonValueInvalid = -10033,
  kTemplateNameNotFound = -10036,
  kNameInvalid = -10037,
  kValueOutOfRange = -10038,
  kNoImageParameter = -10061,
  kUnsupportedPixelFormat = -10071,
  kUnsupportedOperation = -10072,
  kElementIgnored = -10077,  // never returned: what a template holds in excess is only logged
  kReaderBusy = -30049,
  kInvalidQuadrilateral = -50057,
};

// The text of a status; never null.
extern "C" QUORVEX_API const char* QC_GetErrorString(int status);

}  // namespace quorvex
