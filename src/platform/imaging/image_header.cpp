/*
 * Tells an image file's type from its leading bytes, judges from its headers whether its picture
 * is whole and small enough to decode, and reads its Exif orientation. InspectPage sends the bytes
 * to an inspector for the format, which finds the width and height and passes them to Judge, with
 * a lower bound on the bits per pixel where the format gives one. A header that claims more pixels
 * than the bytes could hold is thus turned down before decoding. The inspectors read fixed
 * offsets, so the type must be the one FindImageFileType gave for the same bytes.
 */
#include "platform/imaging/image_header.h"

#include <leptonica/allheaders.h>
#include <libexif/exif-data.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imaging/bmp_file.h"
#include "platform/imaging/matrix.h"

namespace quorvex {
namespace {

using namespace std::string_view_literals;

// `bitsPerPixel` is the least that a pixel can take in the file; 0 where compression knows no such limit.
PageHeader Judge(FileBytes bytes, std::int64_t width, std::int64_t height, double bitsPerPixel = 0) {
  if (width <= 0 || height <= 0) return PageHeader::Truncated;
  // Dividing keeps the product from overflowing; the check above rules out a zero height here.
  if (width > kMaxImagePixels / height) return PageHeader::TooLarge;
  // At 8 bits a pixel, 1000 x 1000 needs 1,000,000 bytes, so a file of 999,999 is Truncated. With
  // 0 bits this test never fails.
  return static_cast<double>(width * height) * bitsPerPixel / 8 > static_cast<double>(bytes.size())
             ? PageHeader::Truncated
             : PageHeader::Sound;
}

PageHeader InspectPng(FileBytes bytes) {
  // Byte 24 is the depth of one sample. Colour pixels hold more samples, so the depth over the
  // best deflate ratio stays a lower bound.
  const PageHeader header = Judge(bytes, BigEndian(bytes, 16, 4), BigEndian(bytes, 20, 4),
                                  BigEndian(bytes, 24, 1) / double{kBestDeflateRatio});
  return header == PageHeader::Sound && FindPngChunk(bytes, "IEND") == kNotInFile ? PageHeader::Truncated : header;
}

// What the frame header of a JPEG file says.
struct JpegFrame {
  bool isSequentialHuffman = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::map<int, int> samplingById;  // the horizontal factor times the vertical one
  // Stays 0 until a frame with components is read, which keeps the scan estimate from dividing by
  // zero.
  int maxSampling = 0;              // the same of the greatest factors
};

// `at` is the 0xFF of the marker. The height comes before the width, and from `at + 10` on each
// component takes three bytes: id, sampling factors, table.
JpegFrame ReadJpegFrame(FileBytes bytes, std::size_t at, int marker) {
  constexpr int kBaseline = 0xC0;
  constexpr int kExtendedSequential = 0xC1;
  JpegFrame frame{.isSequentialHuffman = marker == kBaseline || marker == kExtendedSequential,
                  .width = BigEndian(bytes, at + 7, 2),
                  .height = BigEndian(bytes, at + 5, 2)};
  int maxHorizontal = 0, maxVertical = 0;
  for (std::uint32_t i = 0, count = BigEndian(bytes, at + 9, 1); i < count; ++i) {
    const std::uint32_t factors = BigEndian(bytes, at + 11 + 3 * i, 1);
    const int horizontal = static_cast<int>(factors >> 4), vertical = static_cast<int>(factors & 15);
    frame.samplingById[static_cast<int>(BigEndian(bytes, at + 10 + 3 * i, 1))] = horizontal * vertical;
    maxHorizontal = std::max(maxHorizontal, horizontal);
    maxVertical = std::max(maxVertical, vertical);
  }
  // The product of the two maxima, not the greatest product: factors 2 x 1 and 1 x 2 give 4.
  frame.maxSampling = maxHorizontal * maxVertical;
  return frame;
}

// Huffman coding spends a bit at least on the DC difference of each block of 8 x 8 samples, and one on its AC
// coefficients, if only the end of block. The first scan has all those of the components that it holds.
double LeastBitsPerPixelOfScan(FileBytes bytes, std::size_t at, const JpegFrame& frame) {
  if (!frame.isSequentialHuffman || frame.maxSampling == 0) return 0;
  constexpr double kLeastBitsPerBlock = 2;
  constexpr double kBlockPixels = 64;
  double blocksPerPixel = 0;
  for (std::uint32_t i = 0, count = BigEndian(bytes, at + 4, 1); i < count; ++i) {
    const auto component = frame.samplingById.find(static_cast<int>(BigEndian(bytes, at + 5 + 2 * i, 1)));
    // With factors 2 x 2, 1 x 1 and 1 x 1 this adds up to 1 + 1/4 + 1/4 = 1.5, hence 2 * 1.5 / 64,
    // about 0.047 bits per pixel.
    if (component != frame.samplingById.end()) blocksPerPixel += double(component->second) / frame.maxSampling;
  }
  return kLeastBitsPerBlock * blocksPerPixel / kBlockPixels;
}

PageHeader InspectJpeg(FileBytes bytes) {
  constexpr int kStartOfScan = 0xDA;
  PageHeader header = PageHeader::Truncated;
  JpegFrame frame;
  // Starts behind the two signature bytes. The bound keeps `bytes[at + 1]` inside the file and
  // also ends the loop when no 0xFF is found.
  for (std::size_t at = 2; (at = AsText(bytes).find('\xFF', at)) < bytes.size() - 1;) {
    const int marker = bytes[at + 1];
    if (marker == kStartOfScan) {
      // The frame was judged by size alone; only the scan header names the components that the
      // bound on bits needs.
      if (header == PageHeader::Sound)
        header = Judge(bytes, frame.width, frame.height, LeastBitsPerPixelOfScan(bytes, at, frame));
      // Searching from the scan on keeps the end marker of a thumbnail in an earlier segment from
      // counting.
      return header == PageHeader::Sound && AsText(bytes).find("\xFF\xD9", at) == kNotInFile ? PageHeader::Truncated
                                                                                             : header;
    }
    // 0xC4, 0xC8 and 0xCC lie in the same range but do not start a frame.
    const bool startsFrame = (marker & 0xF0) == 0xC0 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startsFrame) {
      frame = ReadJpegFrame(bytes, at, marker);
      header = Judge(bytes, frame.width, frame.height);
    }
    if (header == PageHeader::TooLarge) return header;
    const bool hasLength = marker > 1 && marker != 0xFF && (marker < 0xD0 || marker > 0xD9);
    // The length counts its own two bytes but not the marker. Skipping whole segments keeps
    // markers inside their data from being taken for the picture's own.
    at += hasLength ? 2 + BigEndian(bytes, at + 2, 2) : 1;
  }
  return PageHeader::Truncated;
}

PageHeader InspectBmp(FileBytes bytes) {
  // An encoded run takes two bytes and covers at most 255 pixels.
  constexpr double kLeastRunLengthBits = 16.0 / 255;
  const BmpHeader header(bytes);
  if (!header.IsWindowsBitmap()) return PageHeader::Truncated;
  const PageHeader verdict =
      Judge(bytes, header.width, header.height, header.IsRunLengthCoded() ? kLeastRunLengthBits : header.bitsPerPixel);
  return verdict == PageHeader::Sound && header.PixelsEnd() > bytes.size() ? PageHeader::Truncated : verdict;
}

// Every frame is decoded, though only the first is read, so their sizes add up.
PageHeader InspectGif(FileBytes bytes) {
  std::int64_t pixels = 0;
  // The visitor gives false once the sum passes the limit, so a false result may mean too many
  // pixels as well as a broken file; the return below tells them apart by the sum.
  const bool isWhole = VisitGifBlocks(bytes, [&](std::size_t at) {
    if (bytes[at] == kGifFrame) pixels += std::int64_t{LittleEndian(bytes, at + 5, 2)} * LittleEndian(bytes, at + 7, 2);
    return pixels <= kMaxImagePixels;
  });
  // The sum is judged as a single row: ten frames of 640 x 480 make 3,072,000 x 1. No frames at
  // all give 0, thus Truncated.
  return isWhole || pixels > kMaxImagePixels ? Judge(bytes, pixels, 1) : PageHeader::Truncated;
}

// The data of the first chunk of a WebP file of that name, also inside an extended file; empty when there is none.
FileBytes FindWebPChunk(FileBytes bytes, std::string_view name) {
  constexpr std::size_t kChunkHead = 8;
  for (std::size_t at = 12; at + kChunkHead <= bytes.size();) {
    const std::size_t size = LittleEndian(bytes, at + 4, 4);
    if (AsText(bytes).substr(at, 4) == name)
      return bytes.subspan(at + kChunkHead).first(std::min(size, bytes.size() - at - kChunkHead));
    // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += kChunkHead + size + size % 2;
  }
  return {};
}

PageHeader InspectWebP(FileBytes bytes) {
  l_int32 width = 0, height = 0, samples = 0;
  // The RIFF size leaves out the first 8 bytes, so a whole file of 1000 bytes states 992.
  if (std::size_t{LittleEndian(bytes, 4, 4)} + 8 > bytes.size() ||
      readHeaderMemWebP(bytes.data(), bytes.size(), &width, &height, &samples) != 0)
    return PageHeader::Truncated;
  // The lossy coding spends more than a bit on the prediction modes of each block of 16 x 16 pixels, all in the
  // chunk of the picture.
  constexpr double kLeastLossyBitsPerPixel = 1.0 / 256;
  const FileBytes lossy = FindWebPChunk(bytes, "VP8 ");
  // A lossy picture is weighed against its own chunk, so that bulky metadata cannot make up for
  // missing picture data.
  return lossy.empty() ? Judge(bytes, width, height) : Judge(lossy, width, height, kLeastLossyBitsPerPixel);
}

PageHeader InspectPnm(FileBytes bytes) {
  l_int32 width = 0, height = 0, bits = 0, samples = 0;
  if (readHeaderMemPnm(bytes.data(), bytes.size(), &width, &height, nullptr, nullptr, &bits, &samples) != 0)
    return PageHeader::Truncated;
  const bool packedBits = bytes[1] == '4';
  // Only type 4 packs eight pixels into a byte. Elsewhere a sample takes at least one byte, or one
  // digit as text, even when its depth is 1.
  return Judge(bytes, width, height, packedBits ? 1 : std::max(bits, 8) * samples);
}

// The Exif block of a PNG or WebP file, with the lead-in that it has in a JPEG file.
std::string EmbeddedExif(FileBytes bytes, ImageFileType type) {
  // The suffix keeps the two zero bytes, at which a plain literal would end.
  constexpr std::string_view kLeadIn = "Exif\0\0"sv;
  std::string_view block;
  if (const std::size_t at = type == ImageFileType::Png ? FindPngChunk(bytes, "eXIf") : kNotInFile; at != kNotInFile) {
    // `at` points to the chunk's data, so its length is read from the chunk head just before.
    block = AsText(bytes).substr(at, BigEndian(bytes, at - kPngChunkHead, 4));
  }
  for (std::size_t at = 12; type == ImageFileType::WebP && at + 8 <= bytes.size();) {
    const std::size_t size = LittleEndian(bytes, at + 4, 4);
    if (AsText(bytes).substr(at, 4) == "EXIF") block = AsText(bytes).substr(at + 8, size);
    at += 8 + size + size % 2;
  }
  return block.empty() || block.starts_with(kLeadIn) ? std::string(block) : std::string(kLeadIn).append(block);
}

}  // namespace

ImageFileType FindImageFileType(FileBytes bytes) {
  constexpr std::size_t kShortestImage = 8;
  const std::string_view text = AsText(bytes);
  if (text.size() < kShortestImage) return ImageFileType::Unknown;
  if (text.starts_with("\x89PNG\r\n\x1A\n")) return ImageFileType::Png;
  if (text.starts_with("\xFF\xD8")) return ImageFileType::Jpeg;
  for (const std::string_view magic : {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv}) {
    if (text.starts_with(magic)) return ImageFileType::Tiff;
  }
  if (text.starts_with("BM")) return ImageFileType::Bmp;
  if (text.starts_with("GIF8")) return ImageFileType::Gif;
  // With 8 to 11 bytes `substr` gives a shorter text, which does not match, rather than throwing.
  if (text.starts_with("RIFF") && text.substr(8, 4) == "WEBP") return ImageFileType::WebP;
  if (text[0] == 'P' && text[1] >= '1' && text[1] <= '7') return ImageFileType::Pnm;
  return ImageFileType::Unknown;
}

PageHeader InspectPage(FileBytes bytes, ImageFileType type) {
  switch (type) {
    case ImageFileType::Png:
      return InspectPng(bytes);
    case ImageFileType::Jpeg:
      return InspectJpeg(bytes);
    case ImageFileType::Bmp:
      return InspectBmp(bytes);
    case ImageFileType::Gif:
      return InspectGif(bytes);
    case ImageFileType::WebP:
      return InspectWebP(bytes);
    case ImageFileType::Pnm:
      return InspectPnm(bytes);
    case ImageFileType::Tiff:  // judged page by page as they are read
    case ImageFileType::Unknown:
      break;
  }
  return PageHeader::Truncated;
}

int ReadExifOrientation(FileBytes bytes, ImageFileType type) {
  // Must outlive `source`, which may be a view of it. It is empty for a JPEG file, which libexif
  // gets whole.
  const std::string embedded = EmbeddedExif(bytes, type);
  const std::string_view source = type == ImageFileType::Jpeg ? AsText(bytes) : embedded;
  if (source.empty()) return 1;
  const std::unique_ptr<ExifData, decltype(&exif_data_unref)> exif(
      exif_data_new_from_data(reinterpret_cast<const unsigned char*>(source.data()),
                              static_cast<unsigned>(source.size())),
      exif_data_unref);
  const ExifEntry* entry = exif ? exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION) : nullptr;
  // Reading the value takes two bytes, so format and size are checked first.
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->size < 2) return 1;
  const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

}  // namespace quorvex
