#include "platform/imaging/image_file.h"

#include <leptonica/allheaders.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/imaging/image_header.h"
#include "platform/imaging/pixel_buffer.h"
#include "platform/imaging/quiet_codecs.h"
#include "quorvex/status.h"

namespace quorvex {
namespace {

using Bytes = std::span<const std::uint8_t>;

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

Pix ReadPix(Bytes bytes, ImageFileType type, int page) {
  switch (type) {
    case ImageFileType::Png:
      return Pix(pixReadMemPng(bytes.data(), bytes.size()));
    // Cameras write files with harmless flaws; a file that is cut short has been refused by now.
    case ImageFileType::Jpeg:
      return Pix(pixReadMemJpeg(bytes.data(), bytes.size(), 0, 1, nullptr, L_JPEG_CONTINUE_WITH_BAD_DATA));
    case ImageFileType::Tiff:
      return Pix(pixReadMemTiff(bytes.data(), bytes.size(), page));
    case ImageFileType::Bmp:
      return Pix(pixReadMemBmp(bytes.data(), bytes.size()));
    case ImageFileType::Gif:
      return Pix(pixReadMemGif(bytes.data(), bytes.size()));
    case ImageFileType::WebP:
      return Pix(pixReadMemWebP(bytes.data(), bytes.size()));
    case ImageFileType::Pnm:
      return Pix(pixReadMemPnm(bytes.data(), bytes.size()));
    case ImageFileType::Unknown:
      break;
  }
  return nullptr;
}

std::span<const l_uint32> RowWords(PIX* pix, int y) {
  return {pixGetData(pix) + std::ptrdiff_t{y} * pixGetWpl(pix), static_cast<std::size_t>(pixGetWpl(pix))};
}

// Leptonica packs four grey pixels into a word, the first in its top byte; once the words are swapped its buffer
// serves as it is.
QVMatrix AdoptGray(Pix pix) {
  pixEndianByteSwap(pix.get());
  const std::shared_ptr<PIX> owner(std::move(pix));
  auto* pixels = reinterpret_cast<std::uint8_t*>(pixGetData(owner.get()));
  return QVMatrix::Wrap({owner, pixels}, pixGetHeight(owner.get()), pixGetWidth(owner.get()), 1,
                        sizeof(l_uint32) * pixGetWpl(owner.get()));
}

// A fourth channel that is 0 throughout is padding, as in most 32-bit BMP files.
bool HasAlpha(PIX* pix) {
  for (int y = 0; pixGetSpp(pix) == 4 && y < pixGetHeight(pix); ++y) {
    for (const l_uint32 word : RowWords(pix, y)) {
      if (static_cast<std::uint8_t>(word >> L_ALPHA_SHIFT) != 0) return true;
    }
  }
  return false;
}

QVMatrix CopyColour(PIX* pix) {
  const bool hasAlpha = HasAlpha(pix);
  QVMatrix image = QVMatrix::Uninitialized(pixGetHeight(pix), pixGetWidth(pix), 3);
  for (int y = 0; y < image.GetRows(); ++y) {
    std::uint8_t* out = image.ptr(y);
    for (const l_uint32 word : RowWords(pix, y).first(image.GetCols())) {
      for (const int shift : {L_RED_SHIFT, L_GREEN_SHIFT, L_BLUE_SHIFT}) {
        const auto value = static_cast<std::uint8_t>(word >> shift);
        *out++ = hasAlpha ? OnWhite(value, static_cast<std::uint8_t>(word >> L_ALPHA_SHIFT)) : value;
      }
    }
  }
  return image;
}

QVMatrix ToMatrix(Pix pix) {
  if (pix && pixGetColormap(pix.get())) pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
  if (pix && pixGetDepth(pix.get()) == 24) pix.reset(pixConvert24To32(pix.get()));
  if (pix && pixGetDepth(pix.get()) == 32) return CopyColour(pix.get());
  if (pix && pixGetDepth(pix.get()) != 8) pix.reset(pixConvertTo8(pix.get(), false));
  return pix ? AdoptGray(std::move(pix)) : QVMatrix();
}

struct LoadedPage {
  PageHeader header;
  QVMatrix image;
};

LoadedPage LoadPage(Bytes bytes, ImageFileType type, int page) {
  const QuietCodecs quiet;
  const PageHeader header = InspectPage(bytes, type, page);
  return {header, header == PageHeader::Sound ? ToMatrix(ReadPix(bytes, type, page)) : QVMatrix()};
}

}  // namespace

int QCRImgIOModuleLoader::DecodeFileBytes(Bytes bytes, const PageHandler& onPage) {
  if (bytes.empty()) return kInvalidImage;
  const ImageFileType type = FindImageFileType(bytes);
  if (type == ImageFileType::Unknown) return kUnsupportedFileType;
  int firstFailure = kOk;
  for (int number = 0;; ++number) {
    const LoadedPage page = LoadPage(bytes, type, number);
    if (page.header == PageHeader::Absent) return firstFailure;
    int status = page.header == PageHeader::TooLarge ? kInvalidImage : kImageReadFailed;
    if (!page.image.empty()) status = onPage({page.image, number, ReadExifOrientation(bytes, type)});
    if (firstFailure == kOk) firstFailure = status;
  }
}

int QCRImgIOModuleLoader::QCR_DecodeFile(const std::string& path, const PageHandler& onPage) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  std::ifstream file(path, std::ios::binary);
  if (error || !file) return kFileNotFound;
  const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  file.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size));
  return DecodeFileBytes({bytes.get(), static_cast<std::size_t>(file.gcount())}, onPage);
}

QVMatrix ReadQVMatrixFromFile(const std::string& path) {
  QVMatrix first;
  QCRImgIOModuleLoader::QCR_DecodeFile(path, [&](const ImagePage& page) {
    if (page.number == 0) first = page.image;
    return kOk;
  });
  return first;
}

bool QVMatrixWrite(const QVMatrix& image, const std::string& path) {
  const QuietCodecs quiet;
  const bool colour = image.GetChannels() == 3;
  const Pix pix(pixCreate(image.GetCols(), image.GetRows(), colour ? 32 : 8));
  if (!pix) return false;
  for (int y = 0; y < image.GetRows(); ++y) {
    const std::uint8_t* in = image.ptr(y);
    for (int x = 0; x < image.GetCols(); ++x, in += image.GetChannels()) {
      colour ? pixSetRGBPixel(pix.get(), x, y, in[0], in[1], in[2]) : pixSetPixel(pix.get(), x, y, in[0]);
    }
  }
  // Leptonica's own file writing would redirect paths under /tmp.
  const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  return file && pixWriteStreamPng(file.get(), pix.get(), 0) == 0;
}

}  // namespace quorvex
