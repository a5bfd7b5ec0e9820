#pragma once

#include <cstdint>
#include <span>

namespace quorvex {

enum class ImageFileType { Unknown, Png, Jpeg, Tiff, Bmp, Gif, WebP, Pnm };

ImageFileType FindImageFileType(std::span<const std::uint8_t> bytes);

enum class PageHeader { Sound, Absent, Truncated, TooLarge };

// What the headers say of one page, found without taking memory for its pixels.
PageHeader InspectPage(std::span<const std::uint8_t> bytes, ImageFileType type, int page);

// 1 when the file does not say.
int ReadExifOrientation(std::span<const std::uint8_t> bytes, ImageFileType type);

}  // namespace quorvex
