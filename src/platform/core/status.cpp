/*
 * Gives status codes a fixed English text, and copies text into buffers of limited size. The two
 * functions share no state and neither calls the other.
 */
#include "platform/core/status.h"

#include <cstddef>

namespace quorvex {

// The result points to a string literal, so it stays valid for the whole run and must not be freed
// or written to.
const char* QC_GetErrorString(int status) {
  switch (status) {
    case kOk:
      return "Successful.";
    case kInvalidImage:
      return "The image is empty, invalid, or larger than 2^28 pixels.";
    case kNoMemory:
      return "There is not enough memory.";
    case kNullArgument:
      return "A required argument is null.";
    case kFileNotFound:
      return "The file cannot be opened.";
    case kUnsupportedFileType:
      return "The file is not an image of a supported type.";
    case kIndexOutOfRange:
      return "The index is outside the list.";
    case kImageReadFailed:
      return "The image file is damaged, or of a variant that cannot be read.";
    case kTimeout:
      return "The time allowed for the image has run out.";
    case kJsonParseFailed:
      return "The template is not valid JSON.";
    case kJsonTypeInvalid:
      return "The value has the wrong JSON type.";
    case kJsonValueInvalid:
      return "The value is invalid.";
    case kTemplateNameNotFound:
      return "There is no template of this name.";
    case kNameInvalid:
      return "The name is invalid.";
    case kValueOutOfRange:
      return "The value is invalid or out of range.";
    case kNoImageParameter:
      return "The task has no image parameter.";
    case kUnsupportedPixelFormat:
      return "The pixel format is not supported.";
    case kUnsupportedOperation:
      return "The operation is not supported.";
    case kElementIgnored:
      return "An element of the template was ignored.";
    case kReaderBusy:
      return "The reader is busy.";
    case kInvalidQuadrilateral:
      return "The quadrilateral is invalid.";
    // A status without a case above ends here, so the result is never null.
    default:
      return "Unknown error.";
  }
}

// Cuts the text to the buffer and always ends it with a terminator. A null buffer or one of no size is left alone:
// there is no room even for the terminator.
void CopyStringToBuffer(std::string_view text, char* buffer, int bufferSize) {
  // This must come before the copy: a size of 0, cast and less 1, would wrap to a huge count.
  if (!buffer || bufferSize <= 0) return;
  // The count that copy returns is also the terminator's index: "abcdef" into 4 bytes writes "abc"
  // and the NUL at 3.
  buffer[text.copy(buffer, static_cast<std::size_t>(bufferSize) - 1)] = '\0';
}

}  // namespace quorvex
