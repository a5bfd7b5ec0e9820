/*
 * Decodes a TIFF held in memory, page after page, into matrices of one or three 8-bit channels,
 * with alpha blended onto white. ReadNextPage follows the chain of directories itself, checks
 * where each one lies, and only then points libtiff at it; ReadPage checks the page's size and the
 * place of its data before PageReader allocates and decodes. PageReader lets RowReader unpack the
 * common layouts and leaves the others to libtiff's RGBA conversion. The libtiff handle reads
 * through callbacks that keep the address of a TiffSource, so that object must stay in place until
 * the handle is closed.
 */
#include "platform/imaging/tiff_file.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/imaging/codec_files.h"
#include "platform/imaging/pixel_buffer.h"
#include "quorvex/status.h"

namespace quorvex {
namespace {

// A result other than 0 tells libtiff that the message is dealt with, so its global handlers are
// not called.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Gives fewer bytes than asked for at the end of the data, and none beyond it: with 100 bytes and
// the position at 90, a request for 20 yields 10; at 150, `rest` is 0.
tmsize_t ReadBytes(thandle_t handle, void* out, tmsize_t count) {
  auto& source = *static_cast<TiffSource*>(handle);
  const std::uint64_t rest = source.bytes.size() - std::min<std::uint64_t>(source.at, source.bytes.size());
  const std::uint64_t size = std::min<std::uint64_t>(rest, count < 0 ? 0 : static_cast<std::uint64_t>(count));
  // The position may lie beyond the end, where even forming the source pointer would be undefined,
  // so nothing is touched when there is nothing to copy.
  if (size > 0) std::memcpy(out, source.bytes.data() + source.at, size);
  source.at += size;
  return static_cast<tmsize_t>(size);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return 0; }

// The position may land beyond the end, since ReadBytes copes with that. Offsets are unsigned, and
// a step back works by wrapping round: -8 from the end of 100 bytes gives 92.
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  auto& source = *static_cast<TiffSource*>(handle);
  const std::uint64_t base = whence == SEEK_CUR ? source.at : whence == SEEK_END ? source.bytes.size() : 0;
  source.at = base + offset;
  return source.at;
}

int CloseNothing(thandle_t) { return 0; }

toff_t SizeOf(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }

// libtiff reads the data of a strip where they lie, and never writes there.
int TiffFileMap(thandle_t handle, void** base, toff_t* size) {
  const auto& source = *static_cast<TiffSource*>(handle);
  *base = const_cast<std::uint8_t*>(source.bytes.data());
  *size = source.bytes.size();
  // 1 tells libtiff that the bytes are mapped, so it can use them in memory instead of fetching
  // them through ReadBytes.
  return 1;
}

// The mapping is the caller's own bytes, so there is nothing to release.
void Unmap(thandle_t, void*, toff_t) {}

// Null if the options cannot be allocated or libtiff refuses the header; ReadNextPage turns that
// into a failed page.
TIFF* TiffFileOpen(TiffSource& source) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  // "h": the header only; each page's directory is read when its turn comes.
  TIFF* tiff = TIFFClientOpenExt("", "rh", &source, ReadBytes, WriteNothing, Seek, CloseNothing, SizeOf, TiffFileMap,
                                 Unmap, options);
  // libtiff copies the handlers out while it opens, so the options can go whether or not the
  // opening worked.
  TIFFOpenOptionsFree(options);
  return tiff;
}

// T must be exactly the type libtiff stores for the tag, because the pointer passes through
// variable arguments unchecked. A tag that is absent and has no default leaves the value at zero,
// which is how ReadPage notices a page without a width.
template <class T>
T Field(TIFF* tiff, ttag_t tag) {
  T value{};
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

// The least that a strip or tile coded so can take, of one that takes `whole` bytes plain.
std::uint64_t LeastCodedBytes(std::uint16_t compression, std::uint64_t whole) {
  constexpr std::uint64_t kBestPackBitsRatio = 64;  // a run of 128 bytes in two
  switch (compression) {
    case COMPRESSION_NONE:
      return whole;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      // Division rounds down, which keeps the bound on the lenient side.
      return whole / kBestDeflateRatio;
    case COMPRESSION_PACKBITS:
      return whole / kBestPackBitsRatio;
    default:
      // No bound is set for other codings; their strips are tested only for lying inside the file.
      return 0;
  }
}

// Every strip or tile lies in the file, and holds the least that its coding can take of its rows. Some writers
// overstate the length of a plain strip.
bool StripsLieInFile(TIFF* tiff, std::uint64_t fileSize) {
  const std::uint16_t compression = Field<std::uint16_t>(tiff, TIFFTAG_COMPRESSION);
  const std::uint32_t height = Field<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH);
  // The default is the largest 32-bit number, meaning one strip for the whole page, and becomes
  // the height here. The lower limit of 1 keeps a stored 0 out of the division below.
  const std::uint32_t rowsPerStrip = std::clamp<std::uint32_t>(Field<std::uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP), 1,
                                                               std::max<std::uint32_t>(height, 1));
  // Rounded up: 100 rows in strips of 30 make 4 strips. 0 stands for a tiled page.
  const std::uint32_t stripsPerPlane = TIFFIsTiled(tiff) ? 0 : (height + rowsPerStrip - 1) / rowsPerStrip;
  const std::uint32_t count = TIFFNumberOfStrips(tiff);
  if (count == 0) return false;
  for (std::uint32_t strip = 0; strip < count; ++strip) {
    // With separate planes the strips of one plane follow those of another, so the row starts
    // again for each: with 4 strips of 30 rows a plane, strip 7 starts at row 90, and of 100 rows
    // 10 are left.
    const std::uint32_t first = stripsPerPlane == 0 ? 0 : strip % stripsPerPlane * rowsPerStrip;
    const std::uint64_t whole =
        stripsPerPlane == 0 ? TIFFTileSize64(tiff) : TIFFVStripSize64(tiff, std::min(rowsPerStrip, height - first));
    const std::uint64_t least = LeastCodedBytes(compression, whole);
    std::uint64_t length = TIFFGetStrileByteCount(tiff, strip);
    // An overstated length is cut to what the rows need, while an understated one still falls
    // below `least`: for 3000 bytes of rows, 4000 passes as 3000 and 2900 fails.
    if (compression == COMPRESSION_NONE) length = std::min(length, whole);
    if (length < least) return false;
    const std::uint64_t start = TIFFGetStrileOffset(tiff, strip);
    // The first test keeps the subtraction from going below zero, and subtracting avoids a sum
    // that could wrap.
    if (start >= fileSize || length > fileSize - start) return false;
  }
  return true;
}

// The samples of a row of a page that is grey, in a palette or red, green and blue, with or without alpha, one
// plane of 1, 2, 4, 8 or 16 bits a sample.
class RowReader {
 public:
  // False for a page of another kind.
  bool Describe(TIFF* tiff) {
    // The members are filled in as the tests go along, so Store may be called only after this has
    // returned true.
    m_bits = Field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
    const int samples = Field<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
    m_photometric = Field<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC);
    if (m_photometric == PHOTOMETRIC_YCBCR && Field<std::uint16_t>(tiff, TIFFTAG_COMPRESSION) == COMPRESSION_JPEG &&
        m_bits == 8 && samples == 3) {
      // The codec turns the picture to red, green and blue.
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      // The mode must be set before ReadRows or ReadTiles asks for the size of its buffer, since
      // with subsampled chroma the size depends on it.
      m_photometric = PHOTOMETRIC_RGB;
    }
    // A palette page has one sample here, the index; its colours come from ReadPalette.
    m_colours = m_photometric == PHOTOMETRIC_RGB ? 3 : 1;
    const bool isGrey = m_photometric == PHOTOMETRIC_MINISBLACK || m_photometric == PHOTOMETRIC_MINISWHITE;
    // 8 bits go with all three kinds, 16 with grey and RGB, and 1, 2 or 4 with grey and palette.
    // Other mixtures are left to the RGBA route in PageReader::Read. The plane layout matters only
    // with more than one sample.
    const bool bitsFit = m_bits == 8 || (m_bits == 16 && m_photometric != PHOTOMETRIC_PALETTE) ||
                         ((m_bits == 1 || m_bits == 2 || m_bits == 4) && m_photometric != PHOTOMETRIC_RGB);
    if (!(isGrey || m_photometric == PHOTOMETRIC_PALETTE || m_photometric == PHOTOMETRIC_RGB) || !bitsFit ||
        samples < m_colours || (samples > 1 && Field<std::uint16_t>(tiff, TIFFTAG_PLANARCONFIG) != PLANARCONFIG_CONTIG))
      return false;
    m_samples = samples;
    std::uint16_t extraCount = 0;
    std::uint16_t* extras = nullptr;
    // Only the first extra sample can count as alpha, because Store looks for it right after the
    // colours. Extras of another kind are stepped over and the pixel is taken as opaque.
    if (samples > m_colours && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extras) && extraCount > 0 &&
        (extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA)) {
      m_alpha = extras[0];
    }
    m_outChannels = isGrey ? 1 : 3;
    // ReadPalette may bring the channels down to 1, so it has to run after the line above.
    return m_photometric != PHOTOMETRIC_PALETTE || ReadPalette(tiff);
  }

  int OutChannels() const { return m_outChannels; }

  // Writes `width` times OutChannels() bytes, and expects the samples of a pixel side by side in
  // `in`.
  void Store(const std::uint8_t* in, int width, std::uint8_t* out) const {
    // Here input and output bytes are the same, with no extra sample to drop, so 10 RGB pixels are
    // one copy of 30 bytes.
    const bool isPlain = m_bits == 8 && m_samples == m_colours && m_photometric != PHOTOMETRIC_PALETTE &&
                         m_photometric != PHOTOMETRIC_MINISWHITE;
    if (isPlain) {
      std::memcpy(out, in, static_cast<std::size_t>(width) * m_samples);
      return;
    }
    for (int x = 0; x < width; ++x) {
      const int first = x * m_samples;
      std::array<int, 3> colour{};
      if (m_photometric == PHOTOMETRIC_PALETTE) {
        // The index needs no check: a sample of m_bits bits is below 1 << m_bits, the size of the
        // palette.
        colour = m_palette[Sample(in, first)];
      } else {
        for (int c = 0; c < m_colours; ++c) colour[c] = Scaled(Sample(in, first + c));
        if (m_photometric == PHOTOMETRIC_MINISWHITE) colour[0] = 255 - colour[0];
      }
      const int alpha = m_alpha ? Scaled(Sample(in, first + m_colours)) : 255;
      for (int c = 0; c < m_outChannels; ++c) {
        // Associated alpha means the colour is already multiplied, so only white's share is added:
        // 100 at alpha 128 gives 100 + 127 = 227. The limit catches colours larger than their
        // alpha, such as 200 at alpha 100.
        const int value = colour[m_outChannels == 3 ? c : 0];
        *out++ = m_alpha == EXTRASAMPLE_ASSOCALPHA ? static_cast<std::uint8_t>(std::min(255, value + 255 - alpha))
                                                   : OnWhite(value, alpha);
      }
    }
  }

 private:
  // libtiff gives 16-bit samples in the machine's order, and smaller ones from the top bit of a byte down.
  unsigned Sample(const std::uint8_t* row, int index) const {
    if (m_bits == 8) return row[index];
    if (m_bits == 16) {
      std::uint16_t value = 0;
      std::memcpy(&value, row + 2 * index, 2);
      return value;
    }
    // For 2-bit samples, index 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, masked
    // with 3.
    const int bit = index * m_bits;
    return row[bit / 8] >> (8 - m_bits - bit % 8) & ((1u << m_bits) - 1);
  }

  // Spreads small samples over the full range, so that the largest becomes 255: 2 bits give 0, 85,
  // 170 and 255. 16-bit samples keep their high byte.
  int Scaled(unsigned value) const {
    if (m_bits == 8) return static_cast<int>(value);
    if (m_bits == 16) return static_cast<int>(value >> 8);
    return static_cast<int>(value * 255 / ((1u << m_bits) - 1));
  }

  // Many writers store the palette in 8 bits although 16 are due. A palette of greys only makes a grey page as well.
  bool ReadPalette(TIFF* tiff) {
    // These arrays belong to libtiff and last only as long as the directory is current, hence the
    // copy in m_palette.
    std::uint16_t* channels[3] = {};
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &channels[0], &channels[1], &channels[2])) return false;
    const int count = 1 << m_bits;
    bool isEightBits = true;
    // A single entry of 256 or more, in any channel, marks the palette as 16-bit. White is then
    // 65535 >> 8 = 255, while an 8-bit palette's 255 is kept as it is.
    for (const std::uint16_t* channel : channels)
      isEightBits &= std::all_of(channel, channel + count, [](int v) { return v < 256; });
    m_palette.assign(count, {});
    bool isGrey = true;
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < 3; ++c) m_palette[i][c] = isEightBits ? channels[c][i] : channels[c][i] >> 8;
      isGrey &= m_palette[i][0] == m_palette[i][1] && m_palette[i][0] == m_palette[i][2];
    }
    m_outChannels = isGrey ? 1 : 3;
    return true;
  }

  int m_bits = 0;
  int m_samples = 0;
  int m_colours = 0;
  int m_photometric = 0;
  int m_alpha = 0;  // the kind of the extra sample that is alpha, or 0
  int m_outChannels = 1;
  std::vector<std::array<int, 3>> m_palette;
};

// Pixels that libtiff has turned to red, green, blue and alpha, the alpha multiplied in; the rows of a strip or tile
// come from the bottom up.
void StoreRgba(const std::uint32_t* in, int width, int channels, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t pixel = in[x];
    // The colours are premultiplied, so white's share is simply added: 64 at alpha 128 becomes
    // 191, and a fully transparent pixel becomes 255. With one channel only red is taken, which
    // suits grey pages, where the three are equal.
    const int lift = 255 - static_cast<int>(TIFFGetA(pixel));
    const int colour[3] = {static_cast<int>(TIFFGetR(pixel)), static_cast<int>(TIFFGetG(pixel)),
                           static_cast<int>(TIFFGetB(pixel))};
    for (int c = 0; c < channels; ++c) *out++ = static_cast<std::uint8_t>(std::min(255, colour[c] + lift));
  }
}

// Reads the page whose directory libtiff has current, so a new one is made for each page. ReadPage
// has by then turned away empty and oversized pages.
class PageReader {
 public:
  PageReader(TIFF* tiff, const QVTimeoutChecker& deadline) : m_tiff(tiff), m_deadline(deadline) {
    m_width = static_cast<int>(Field<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH));
    m_height = static_cast<int>(Field<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH));
    if (TIFFIsTiled(tiff)) {
      m_tileWidth = static_cast<int>(Field<std::uint32_t>(tiff, TIFFTAG_TILEWIDTH));
      m_tileHeight = static_cast<int>(Field<std::uint32_t>(tiff, TIFFTAG_TILELENGTH));
    }
  }

  int Read(QVMatrix& image) {
    // Comes first because the tile buffers are sized from the file's own figures.
    if (!TileFits()) return kImageReadFailed;
    const std::uint16_t format = Field<std::uint16_t>(m_tiff, TIFFTAG_SAMPLEFORMAT);
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) return kImageReadFailed;
    RowReader rows;
    if (rows.Describe(m_tiff)) {
      if (!Allocate(rows.OutChannels(), image)) return kNoMemory;
      return m_tileWidth == 0 ? ReadRows(rows, image) : ReadTiles(rows, image);
    }
    // libtiff writes its reason for refusing into this buffer and expects 1024 characters; the
    // text is not used.
    char reason[1024];
    if (!TIFFRGBAImageOK(m_tiff, reason)) return kImageReadFailed;
    const std::uint16_t photometric = Field<std::uint16_t>(m_tiff, TIFFTAG_PHOTOMETRIC);
    const bool isGrey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    // libtiff would turn the pixels by the orientation; the page is given as stored.
    TIFFSetField(m_tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // ReadPage noted the orientation before this call, so the caller still receives it although
    // the tag has just been overwritten.
    if (!Allocate(isGrey ? 1 : 3, image)) return kNoMemory;
    return m_tileWidth == 0 ? ReadRgbaStrips(image) : ReadRgbaTiles(image);
  }

 private:
  // A tile may be larger than the page, as some writers make them, but not by much.
  bool TileFits() const {
    if (m_tileWidth == 0) return true;
    // A side of 2^31 or more turns negative when cast to int and is refused here.
    if (m_tileWidth <= 0 || m_tileHeight <= 0) return false;
    constexpr std::int64_t kSmallTile = 256 * 256;
    const auto roundUp = [](std::int64_t side) { return (side + 15) / 16 * 16; };
    // The sides of a TIFF tile are multiples of 16, hence the rounding: a page of 2000 by 1000
    // allows 2000 * 1008 pixels. A tiny page may still have a tile of 256 by 256.
    return std::int64_t{m_tileWidth} * m_tileHeight <= std::max(kSmallTile, roundUp(m_width) * roundUp(m_height));
  }

  // The pixels start out uninitialized, so a reader that returns kOk must have written every row.
  // An empty matrix is the sign that memory ran out.
  bool Allocate(int channels, QVMatrix& image) const {
    image = QVMatrix::Uninitialized(m_height, m_width, channels);
    return !image.empty();
  }

  int ReadRows(const RowReader& rows, QVMatrix& image) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize64(m_tiff)));
    for (int y = 0; y < m_height; ++y) {
      if (y % kRowsBetweenClockReadings == 0 && m_deadline.IsNeedExiting()) return kTimeout;
      // Rows are asked for from the top down, since a compressed strip can be decoded only in
      // sequence.
      if (TIFFReadScanline(m_tiff, row.data(), static_cast<std::uint32_t>(y), 0) < 0) return kImageReadFailed;
      rows.Store(row.data(), m_width, image.ptr(y));
    }
    return kOk;
  }

  int ReadTiles(const RowReader& rows, QVMatrix& image) {
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize64(m_tiff)));
    // The step between rows is that of the full tile, even where the page uses only its left part.
    const std::size_t rowBytes = static_cast<std::size_t>(TIFFTileRowSize64(m_tiff));
    for (int top = 0; top < m_height; top += m_tileHeight) {
      for (int left = 0; left < m_width; left += m_tileWidth) {
        if (m_deadline.IsNeedExiting()) return kTimeout;
        if (TIFFReadTile(m_tiff, tile.data(), static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), 0, 0) <
            0)
          return kImageReadFailed;
        // Tiles at the right and bottom edges reach beyond the page, and the overhang is dropped:
        // with 100 rows and tiles 64 high, the second row of tiles gives 36.
        for (int y = 0; y < std::min(m_tileHeight, m_height - top); ++y) {
          rows.Store(tile.data() + y * rowBytes, std::min(m_tileWidth, m_width - left),
                     image.ptr(top + y) + std::ptrdiff_t{left} * image.GetChannels());
        }
      }
    }
    return kOk;
  }

  int ReadRgbaStrips(QVMatrix& image) {
    const int rowsPerStrip =
        static_cast<int>(std::clamp<std::uint32_t>(Field<std::uint32_t>(m_tiff, TIFFTAG_ROWSPERSTRIP), 1, m_height));
    std::vector<std::uint32_t> strip(static_cast<std::size_t>(m_width) * rowsPerStrip);
    for (int top = 0; top < m_height; top += rowsPerStrip) {
      if (m_deadline.IsNeedExiting()) return kTimeout;
      // libtiff accepts only the first row of a strip here, which steps of rowsPerStrip ensure.
      // The final 1 makes it stop at the first error.
      if (!TIFFReadRGBAStripExt(m_tiff, static_cast<std::uint32_t>(top), strip.data(), 1)) return kImageReadFailed;
      const int count = std::min(rowsPerStrip, m_height - top);
      for (int y = 0; y < count; ++y) {
        // The flip uses the rows really present: in a last strip of 10 rows, the top one is at
        // index 9.
        StoreRgba(strip.data() + std::size_t{static_cast<std::size_t>(count - 1 - y)} * m_width, m_width,
                  image.GetChannels(), image.ptr(top + y));
      }
    }
    return kOk;
  }

  int ReadRgbaTiles(QVMatrix& image) {
    std::vector<std::uint32_t> tile(static_cast<std::size_t>(m_tileWidth) * m_tileHeight);
    for (int top = 0; top < m_height; top += m_tileHeight) {
      for (int left = 0; left < m_width; left += m_tileWidth) {
        if (m_deadline.IsNeedExiting()) return kTimeout;
        if (!TIFFReadRGBATileExt(m_tiff, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), tile.data(),
                                 1))
          return kImageReadFailed;
        for (int y = 0; y < std::min(m_tileHeight, m_height - top); ++y) {
          // Unlike a short strip, a tile cut off by the bottom edge is still laid out over its
          // full height: with tiles 64 high the top row is at index 63, even if only 36 rows are
          // on the page.
          StoreRgba(tile.data() + static_cast<std::size_t>(m_tileHeight - 1 - y) * m_tileWidth,
                    std::min(m_tileWidth, m_width - left), image.GetChannels(),
                    image.ptr(top + y) + std::ptrdiff_t{left} * image.GetChannels());
        }
      }
    }
    return kOk;
  }

  // Borrowed from TiffFile, which closes it.
  TIFF* m_tiff;
  QVTimeoutChecker m_deadline;
  int m_width = 0;
  int m_height = 0;
  int m_tileWidth = 0;  // 0 for a page in strips
  int m_tileHeight = 0;
};

}  // namespace

// In both kinds of file the offset of the first directory stands one word from the start.
TiffFile::TiffFile(FileBytes bytes, const QVTimeoutChecker& deadline)
    : m_bytes(bytes),
      m_deadline(deadline),
      m_isBigEndian(!bytes.empty() && bytes[0] == 'M'),
      m_wordSize(Read(2, 2) == '+' ? 8 : 4),
      m_nextDirectory(Read(m_wordSize, m_wordSize)),
      m_source{bytes} {
  // Opened last, as the handle keeps the address of m_source. The initializers above build on each
  // other through Read, which needs m_bytes and m_isBigEndian, so the members must be declared in
  // that order. A '+' (43) marks a BigTIFF, with its 8-byte offset at 8; otherwise a 4-byte offset
  // is at 4.
  m_tiff = TiffFileOpen(m_source);
}

TiffFile::~TiffFile() {
  // Done in the destructor's body, while m_source, which the callbacks use, still exists.
  if (m_tiff) TIFFClose(m_tiff);
}

// Gives 0 for a range outside the file, which ReadNextPage takes as no entries or no further
// directory. Testing `at` alone first keeps a huge offset from wrapping in the sum. Little-endian
// bytes 2A 00 are taken last to first, giving 42.
std::uint64_t TiffFile::Read(std::uint64_t at, int size) const {
  if (at > m_bytes.size() || at + size > m_bytes.size()) return 0;
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | m_bytes[at + (m_isBigEndian ? i : size - 1 - i)];
  return value;
}

// A directory is a count of entries, the entries, and the offset of the next directory. An entry is a tag and a type
// of two bytes each, a count, and a word that holds the values or their offset.
std::optional<TiffPage> TiffFile::ReadNextPage() {
  const bool isFirst = m_directories.empty();
  // Left at 0 until the next offset has been read, so a directory that fails the checks below ends
  // the walk at the following call.
  const std::uint64_t directory = std::exchange(m_nextDirectory, 0);
  const bool isNew = m_directories.insert(directory).second;
  // An offset seen before means a loop, and the walk ends there. A first offset of 0 goes on to
  // the checks, so an empty file yields one failed page instead of no pages.
  if (!isNew || (directory == 0 && !isFirst)) return std::nullopt;

  const int countSize = m_wordSize == 8 ? 8 : 2;
  // The limit keeps the products below from overflowing. A directory outside the file reads as 0
  // entries and fails.
  const std::uint64_t count = std::min<std::uint64_t>(Read(directory, countSize), m_bytes.size());
  const std::uint64_t entriesEnd = directory + countSize + count * EntrySize();
  // Sound directories do not overlap, so together they are smaller than the file.
  m_directoryBytes += count * EntrySize();
  if (count == 0 || std::max(entriesEnd, m_directoryBytes) > m_bytes.size())
    return TiffPage{.status = kImageReadFailed};
  // Read before the page is decoded, so pages after a damaged one can still be reached. A
  // directory at 8 with 10 entries of 12 bytes has it at 8 + 2 + 120 = 130.
  m_nextDirectory = Read(entriesEnd, m_wordSize);
  if (!m_tiff || !TIFFSetSubDirectory(m_tiff, directory)) return TiffPage{.status = kImageReadFailed};
  try {
    return ReadPage();
  } catch (const std::bad_alloc&) {
    // Reached when a row, strip or tile buffer or the palette cannot be allocated.
    return TiffPage{.status = kNoMemory};
  }
}

TiffPage TiffFile::ReadPage() {
  TiffPage page;
  const std::int64_t width = Field<std::uint32_t>(m_tiff, TIFFTAG_IMAGEWIDTH);
  const std::int64_t height = Field<std::uint32_t>(m_tiff, TIFFTAG_IMAGELENGTH);
  if (width == 0 || height == 0) return {.status = kImageReadFailed};
  if (width * height > kMaxImagePixels) return {.status = kInvalidImage};
  const std::uint16_t orientation = Field<std::uint16_t>(m_tiff, TIFFTAG_ORIENTATION);
  if (orientation >= 1 && orientation <= 8) page.orientation = orientation;
  // Checked before any pixels are allocated, so a short file cannot claim a large uncompressed
  // page in strips. The orientation is reported even on failure.
  if (!StripsLieInFile(m_tiff, m_bytes.size())) return {.status = kImageReadFailed, .orientation = page.orientation};
  page.status = PageReader(m_tiff, m_deadline).Read(page.image);
  // Drops a partly filled picture after an error or a timeout.
  if (page.status != kOk) page.image = {};
  return page;
}

}  // namespace quorvex
