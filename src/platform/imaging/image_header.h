#pragma once

#include <cstddef>

#include "platform/imaging/file_bytes.h"

namespace quorvex {

enum class ImageFileType { Unknown, Png, Jpeg, Tiff, Bmp, Gif, WebP, Pnm };

// The first so many bytes of a file tell its type.
inline constexpr std::size_t kSignatureBytes = 12;
ImageFileType FindImageFileType(FileBytes bytes);

enum class PageHeader { Sound, Truncated, TooLarge };

// What the headers say of the only page of a file that is no TIFF file, found without taking memory for its pixels.
PageHeader InspectPage(FileBytes bytes, ImageFileType type);

// Of a JPEG, PNG or WebP file; 1 when it does not say.
int ReadExifOrientation(FileBytes bytes, ImageFileType type);

}  // namespace quorvex
