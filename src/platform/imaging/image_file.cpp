#include "platform/imaging/image_file.h"

#include <leptonica/allheaders.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/input_file.h"
#include "platform/imaging/bmp_file.h"
#include "platform/imaging/codec_files.h"
#include "platform/imaging/file_variants.h"
#include "platform/imaging/image_header.h"
#include "platform/imaging/pixel_buffer.h"
#include "platform/imaging/quiet_codecs.h"
#include "platform/imaging/tiff_file.h"
#include "quorvex/status.h"

namespace quorvex {
namespace {

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using Pix = std::unique_ptr<PIX, PixDeleter>;

Pix ReadPix(FileBytes bytes, ImageFileType type) {
  switch (type) {
    case ImageFileType::Bmp:
      return Pix(pixReadMemBmp(bytes.data(), bytes.size()));
    case ImageFileType::Gif:
      return Pix(pixReadMemGif(bytes.data(), bytes.size()));
    case ImageFileType::WebP:
      return Pix(pixReadMemWebP(bytes.data(), bytes.size()));
    case ImageFileType::Pnm:
      return Pix(pixReadMemPnm(bytes.data(), bytes.size()));
    default:
      break;
  }
  return nullptr;
}

std::span<const l_uint32> RowWords(PIX* pix, int y) {
  return {pixGetData(pix) + std::ptrdiff_t{y} * pixGetWpl(pix), static_cast<std::size_t>(pixGetWpl(pix))};
}

// Leptonica's buffer serves as the matrix's.
QVMatrix Adopt(Pix pix, int channels, std::size_t step) {
  const std::shared_ptr<PIX> owner(std::move(pix));
  auto* pixels = reinterpret_cast<std::uint8_t*>(pixGetData(owner.get()));
  return QVMatrix::Wrap({owner, pixels}, pixGetHeight(owner.get()), pixGetWidth(owner.get()), channels, step);
}

// Leptonica packs four grey pixels into a word, the first in its top byte; once the words are swapped they are in
// order.
QVMatrix AdoptGray(Pix pix) {
  pixEndianByteSwap(pix.get());
  const std::size_t step = sizeof(l_uint32) * pixGetWpl(pix.get());
  return Adopt(std::move(pix), 1, step);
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

// Three bytes of each word of four, packed to the front of the same buffer: a pixel is written no further on than
// where it was read, so nothing is overwritten before it is read.
QVMatrix AdoptColour(Pix pix) {
  const bool hasAlpha = HasAlpha(pix.get());
  const int width = pixGetWidth(pix.get());
  auto* out = reinterpret_cast<std::uint8_t*>(pixGetData(pix.get()));
  for (int y = 0; y < pixGetHeight(pix.get()); ++y) {
    for (const l_uint32 word : RowWords(pix.get(), y).first(width)) {
      for (const int shift : {L_RED_SHIFT, L_GREEN_SHIFT, L_BLUE_SHIFT}) {
        const auto value = static_cast<std::uint8_t>(word >> shift);
        *out++ = hasAlpha ? OnWhite(value, static_cast<std::uint8_t>(word >> L_ALPHA_SHIFT)) : value;
      }
    }
  }
  return Adopt(std::move(pix), 3, std::size_t{3} * width);
}

QVMatrix ToMatrix(Pix pix) {
  if (pix && pixGetColormap(pix.get())) pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
  if (pix && pixGetDepth(pix.get()) == 24) pix.reset(pixConvert24To32(pix.get()));
  if (pix && pixGetDepth(pix.get()) == 32) return AdoptColour(std::move(pix));
  if (pix && pixGetDepth(pix.get()) != 8) pix.reset(pixConvertTo8(pix.get(), false));
  return pix ? AdoptGray(std::move(pix)) : QVMatrix();
}

// Only BMP, GIF and PNM files are mended before they are read; the other known types are read as stored.
bool IsReadAsStored(ImageFileType type) {
  return type != ImageFileType::Unknown && type != ImageFileType::Bmp && type != ImageFileType::Gif &&
         type != ImageFileType::Pnm;
}

QVMatrix ReadStoredImage(FileBytes bytes, ImageFileType type, const QVTimeoutChecker& deadline) {
  if (type == ImageFileType::Png) return ReadPngFile(bytes, deadline);
  // Cameras write files with harmless flaws; a file that is cut short has been refused by now.
  if (type == ImageFileType::Jpeg) return ReadJpegFile(bytes, deadline);
  return ToMatrix(ReadPix(bytes, type));
}

QVMatrix ReadMendedImage(std::vector<std::uint8_t>& bytes, ImageFileType type, const QVTimeoutChecker& deadline) {
  if (type == ImageFileType::Bmp) {
    if (!BmpHeader(bytes).IsPlain()) return ReadCodedBmp(bytes);
    TrimPlainBmp(bytes);
  }
  if (type == ImageFileType::Gif) WhitenGifTransparency(bytes);
  return ReadStoredImage(bytes, type, deadline);
}

// The only page of a file that is no TIFF file; `read` gives the picture of `bytes`.
template <typename Read>
int LoadImage(FileBytes bytes, ImageFileType type, const QVTimeoutChecker& deadline, QVMatrix& image, Read read) {
  const QuietCodecs quiet;
  const PageHeader header = InspectPage(bytes, type);
  if (header == PageHeader::TooLarge) return kInvalidImage;
  errno = 0;  // Leptonica does not say why it gives no image.
  if (header == PageHeader::Sound) image = read();
  if (!image.empty()) return kOk;
  if (deadline.IsNeedExiting()) return kTimeout;
  return errno == ENOMEM ? kNoMemory : kImageReadFailed;
}

// The only page of a file that is no TIFF file, handed on once it is read.
template <typename Read>
int DecodeOnePage(FileBytes bytes, ImageFileType type, const PageHandler& onPage, const QVTimeoutChecker& deadline,
                  Read read) {
  ImagePage page{.image = {}, .orientation = ReadExifOrientation(bytes, type)};
  const int status = LoadImage(bytes, type, deadline, page.image, read);
  return status == kOk ? onPage(page) : status;
}

int DecodeTiffPages(FileBytes bytes, const PageHandler& onPage, const QVTimeoutChecker& deadline) {
  TiffFile file(bytes, deadline);
  int firstFailure = kOk;
  for (int number = 0; const std::optional<TiffPage> page = file.ReadNextPage(); ++number) {
    const int status = page->status == kOk ? onPage({page->image, number, page->orientation}) : page->status;
    if (firstFailure == kOk) firstFailure = status;
    if (status == kTimeout) break;
  }
  return firstFailure;
}

int DecodeStoredBytes(FileBytes bytes, ImageFileType type, const PageHandler& onPage,
                      const QVTimeoutChecker& deadline) {
  if (type == ImageFileType::Tiff) return DecodeTiffPages(bytes, onPage, deadline);
  return DecodeOnePage(bytes, type, onPage, deadline, [&] { return ReadStoredImage(bytes, type, deadline); });
}

}  // namespace

int QCRImgIOModuleLoader::DecodeFileBytes(std::vector<std::uint8_t> bytes, const PageHandler& onPage,
                                          const QVTimeoutChecker& deadline) {
  if (bytes.empty()) return kInvalidImage;
  const ImageFileType type = FindImageFileType(bytes);
  if (type == ImageFileType::Unknown) return kUnsupportedFileType;
  if (IsReadAsStored(type)) return DecodeStoredBytes(bytes, type, onPage, deadline);
  if (type == ImageFileType::Pnm) StretchPnmSamples(bytes);
  return DecodeOnePage(bytes, type, onPage, deadline, [&] { return ReadMendedImage(bytes, type, deadline); });
}

int QCRImgIOModuleLoader::DecodeOpenFile(const InputFile& file, const PageHandler& onPage,
                                         const QVTimeoutChecker& deadline) {
  if (!file.IsOpen()) return kFileNotFound;
  // What is no image may be of any size.
  if (file.Size() > kSignatureBytes && FindImageFileType(file.ReadStart(kSignatureBytes)) == ImageFileType::Unknown)
    return kUnsupportedFileType;
  if (file.Size() > kMaxImageFileBytes) return kInvalidImage;
  // Most types are read straight from the file's memory; the few that are mended get a copy of their own.
  const InputFile::Contents contents = file.ReadAll();
  const FileBytes bytes = contents.Bytes();
  const ImageFileType type = FindImageFileType(bytes);
  if (IsReadAsStored(type)) return DecodeStoredBytes(bytes, type, onPage, deadline);
  return DecodeFileBytes({bytes.begin(), bytes.end()}, onPage, deadline);
}

int QCRImgIOModuleLoader::QCR_DecodeFile(const std::string& path, const PageHandler& onPage) {
  return DecodeOpenFile(InputFile(path.c_str()), onPage);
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
