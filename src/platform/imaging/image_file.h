#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

class InputFile;

// Larger image files are refused unread: no picture that the reader takes needs more.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{1} << 28;

struct ImagePage {
  QVMatrix image;       // grey or colour, as stored: the orientation is not applied
  int number = 0;       // the first page is 0
  int orientation = 1;  // the Exif tag, 1 to 8
};

// Returns the page's status.
using PageHandler = std::function<int(const ImagePage&)>;

// Reads PNG, JPEG, TIFF, BMP, GIF, WebP and PNM files.
namespace QCRImgIOModuleLoader {

// Hands every page to the handler, going on after one that fails, but not after one that gives kTimeout. Returns the
// first status that is not 0. The deadline may stop the reading of a PNG, JPEG or TIFF picture half way, with kTimeout.
// A file that is no regular one, or cannot be opened, gives kFileNotFound; one over kMaxImageFileBytes, kInvalidImage.
int QCR_DecodeFile(const std::string& path, const PageHandler& onPage);
int DecodeOpenFile(const InputFile& file, const PageHandler& onPage, const QVTimeoutChecker& deadline = {});
int DecodeFileBytes(std::vector<std::uint8_t> bytes, const PageHandler& onPage, const QVTimeoutChecker& deadline = {});

}  // namespace QCRImgIOModuleLoader

// The first page; empty when it cannot be read.
QVMatrix ReadQVMatrixFromFile(const std::string& path);

// Writes a PNG file.
bool QVMatrixWrite(const QVMatrix& image, const std::string& path);

}  // namespace quorvex
