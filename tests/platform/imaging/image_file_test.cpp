/*
 * Tests the decoding of image files held in memory, using pictures whose pixels are known
 * beforehand. Leptonica or libpng encodes small pictures, helpers assemble BMP, TIFF, PNG and WebP
 * bytes by hand, and some valid files are then cut, damaged or given a false size. Many inputs go
 * through Load, which gathers the status and the pages handed to the callback; the row filter
 * tests call ReadPngFile directly, and the checksum tests compare with zlib. Noise comes from
 * fixed seeds, so a failure repeats.
 */
#include "platform/imaging/image_file.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string_view>

#include "platform/imaging/codec_files.h"
#include "platform/imaging/image_header.h"
#include "platform/imaging/image_process.h"
#include "quorvex/status.h"

namespace quorvex {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr int kFileTypes[] = {IFF_PNG, IFF_JFIF_JPEG, IFF_TIFF_ZIP, IFF_BMP, IFF_GIF, IFF_WEBP, IFF_PNM};

// White, with a black left half.
PIX* Sample(int depth) {
  PIX* pix = pixCreate(62, 40, depth);
  pixSetBlackOrWhite(pix, L_SET_WHITE);
  // A set bit is black at depth 1, while deeper pixels are black at zero, hence two raster
  // operations for the same picture.
  pixRasterop(pix, 0, 0, 31, 40, depth == 1 ? PIX_SET : PIX_CLR, nullptr, 0, 0);
  return pix;
}

// Takes ownership of `pix` and destroys it, so callers can pass Sample(...) straight in and must
// make a new one for each call. The encoder's buffer is copied before lept_free releases it.
Bytes Encode(PIX* pix, int type) {
  l_uint8* data = nullptr;
  std::size_t size = 0;
  pixWriteMem(&data, &size, pix, type);
  const Bytes bytes(data, data + size);
  lept_free(data);
  pixDestroy(&pix);
  return bytes;
}

// Outcome of one decode. Status and pages are kept side by side because a failing status can still
// come with good pages.
struct Loaded {
  int status;
  std::vector<ImagePage> pages;
};

Loaded Load(const Bytes& bytes) {
  Loaded loaded;
  // The callback accepts each page with kOk, so a failing status stems from the decoder and not
  // from here.
  loaded.status = QCRImgIOModuleLoader::DecodeFileBytes(bytes, [&](const ImagePage& page) {
    loaded.pages.push_back(page);
    return kOk;
  });
  return loaded;
}

// Checks the picture made by Sample. Black ends at column 30, so columns 29 and 32 lie just clear
// of the edge, and the limits 20 and 235 leave room for lossy codecs such as JPEG. The assertion
// on the page count has to come before pages[0] is used.
void ExpectSample(const Bytes& bytes) {
  const Loaded loaded = Load(bytes);
  ASSERT_EQ(loaded.status, kOk);
  ASSERT_EQ(loaded.pages.size(), 1u);
  const QVMatrix gray = QVColor::ToGray(loaded.pages[0].image);
  EXPECT_EQ(gray.Bounds(), (QVRect{0, 0, 62, 40}));
  EXPECT_LT(gray.at(29, 39), 20);
  EXPECT_GT(gray.at(32, 39), 235);
}

// The grey values of the first page, row by row.
Bytes PixelsOf(const Bytes& file) {
  const Loaded loaded = Load(file);
  // Without a page the result is empty, so a comparison fails instead of indexing a page that is
  // not there.
  if (loaded.pages.empty()) return {};
  // The range from ptr(0) to ptr(GetRows()) relies on the clone's rows lying without gaps; padding
  // would end up among the pixels.
  const QVMatrix gray = QVColor::ToGray(loaded.pages[0].image).Clone();
  return {gray.ptr(0), gray.ptr(gray.GetRows())};
}

// The left side is taken by value, so a chain of parts grows a copy and leaves the named operands
// unchanged.
Bytes operator+(Bytes bytes, const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

// A view carries its own length, so text holding zero bytes has to be an sv literal: "II*\0"sv
// gives four bytes, while the plain literal would stop at the zero and give three.
Bytes Text(std::string_view text) { return {text.begin(), text.end()}; }

// Each of four bytes, the lowest first.
Bytes Words(const std::vector<std::uint32_t>& words) {
  Bytes bytes;
  for (const std::uint32_t word : words) {
    // push_back keeps the low eight bits of the shifted word: 0x7FFF0000 becomes 00 00 FF 7F.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(word >> shift);
  }
  return bytes;
}

// Of 3 x 2 pixels. `tables` are the masks and the palette; four masks make the header a longer one.
Bytes Bmp(std::uint32_t bits, std::uint32_t coding, const std::vector<std::uint32_t>& tables, const Bytes& pixels) {
  // File header and info header take 14 + 40 bytes, each table entry four. Two palette colours put
  // the pixels at 62. Four masks put them at 70, and the info header then counts 40 + 16 = 56
  // bytes because it includes them.
  const std::uint32_t start = 54 + 4 * tables.size();
  const std::uint32_t size = pixels.size();
  // `1 | bits << 16` packs two 16-bit fields into one word, the plane count below and the bits per
  // pixel above. The height is positive, so `pixels` has to list the bottom row first.
  return Text("BM") +
         Words({start + size, 0, start, tables.size() == 4 ? 56u : 40u, 3, 2, 1 | bits << 16, coding, size}) +
         Words({0, 0, 0, 0}) + Words(tables) + pixels;
}

using TiffTags = std::map<std::uint32_t, std::vector<std::uint32_t>>;
constexpr std::uint32_t kTiffDataStart = 8;

// Pages of 3 x 2 grey pixels on the same data, but for what their tags say. A tag has one value, or two small ones.
Bytes Tiff(const Bytes& data, const std::vector<TiffTags>& pages, std::uint32_t afterLastPage = 0) {
  // The first directory follows the data directly: six bytes of data put it at offset 14.
  Bytes bytes = Text("II*\0"sv) + Words({kTiffDataStart + static_cast<std::uint32_t>(data.size())}) + data;
  for (TiffTags tags : pages) {
    // insert leaves existing keys alone, so a tag given by the caller wins over the default for
    // width, height, bits per sample or grey with zero as black.
    tags.insert({{256, {3}}, {257, {2}}, {258, {8}}, {262, {1}}});
    // A page with tile offsets (324) gets no strip tags. Other pages read one strip of six bytes
    // at the start of the data, unless the caller gave its own 273 or 279.
    if (!tags.contains(324)) tags.insert({{273, {kTiffDataStart}}, {279, {6}}});
    bytes = bytes + Bytes{static_cast<std::uint8_t>(tags.size()), 0};
    // The map yields the tags in ascending order, as TIFF demands. Values of up to four bytes sit
    // in the entry itself: a single one as 32-bit type 4, a pair as 16-bit type 3, so both values
    // of a pair must stay below 65536.
    for (const auto& [tag, values] : tags) {
      bytes = bytes + (values.size() == 1 ? Words({tag | 4 << 16, 1, values[0]})
                                          : Words({tag | 3 << 16, 2, values[0] | values[1] << 16}));
    }
    // Link to the next directory, which starts right behind these four bytes, hence the + 4.
    bytes = bytes + Words({static_cast<std::uint32_t>(bytes.size()) + 4});
  }
  // The link of the last page points past the end of the file, so it is replaced; zero ends the
  // chain. `pages` must hold at least one page, or this would cut off data instead.
  bytes.resize(bytes.size() - 4);
  return bytes + Words({afterLastPage});
}

TEST(ImageFile, ReadsEveryTypeAndDepth) {
  for (const int type : kFileTypes) {
    for (const int depth : {1, 8, 32}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", depth " << depth);
      ExpectSample(Encode(Sample(depth), type));
    }
  }
  for (const int type : {IFF_PNG, IFF_TIFF, IFF_PNM}) ExpectSample(Encode(Sample(16), type));
}

TEST(ImageFile, LaysTransparentPixelsOnWhite) {
  PIX* pix = pixCreate(62, 40, 32);
  pixSetSpp(pix, 4);
  // pixCreate leaves all pixels black with alpha 0, and this makes the left 31 columns opaque: i =
  // 31 is column 0 of row 1. The right half stays transparent black, so it turns white only if
  // alpha is honoured.
  for (int i = 0; i < 31 * 40; ++i) pixSetPixel(pix, i % 31, i / 31, 0xFF << L_ALPHA_SHIFT);
  ExpectSample(Encode(pix, IFF_PNG));
}

TEST(ImageFile, ReadsTheVariantsThatOtherProgramsWrite) {
  // Opaque black where the top byte is alpha. In the alpha case a zero pixel is transparent and
  // becomes white; in the unused alpha case that byte is zero throughout, and the colours have to
  // count as opaque.
  constexpr std::uint32_t kBlack = 0xFF000000;
  // BMP rows run from the bottom up, padded to four bytes: 1 1 0 0, 0 1 0 0 is white, white, black
  // under black, white, black. In the runs of bytes, 0 2 2 0 skips two pixels, which must come out
  // white, 9 0 is a run of nine where one pixel is left, and 0 0 ends the row. In the half bytes,
  // 3 0x01 alternates between both halves and gives 0, 1, 0.
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"BMP, padded", Bmp(8, 0, {0, 0xFFFFFF}, {1, 1, 0, 0, 0, 1, 0, 0, 0, 0})},
      {"BMP, 16 bits", Bmp(16, 0, {}, Words({0x7FFF7FFF, 0, 0x7FFF0000, 0}))},
      {"BMP, alpha", Bmp(32, 3, {0xFF0000, 0xFF00, 0xFF, kBlack}, Words({0, 0, kBlack, kBlack, 0, kBlack}))},
      {"BMP, unused alpha",
       Bmp(32, 3, {0xFF0000, 0xFF00, 0xFF, kBlack}, Words({0xFFFFFF, 0xFFFFFF, 0, 0, 0xFFFFFF, 0}))},
      {"BMP, runs of bytes", Bmp(8, 1, {0, 0xFFFFFF}, {0, 2, 2, 0, 9, 0, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1})},
      {"BMP, runs of half bytes", Bmp(4, 2, {0, 0xFFFFFF}, {0, 3, 0x11, 0, 0, 0, 3, 0x01, 0, 1})},
      {"PGM, 12 bits", Text("P5 # camera\n3 2 4095\n") + Words({0xFF0F0000, 0xFF0F0000, 0xFF0F})},
      {"TIFF, tiles", Tiff({0, 255, 255, 255, 0, 9, 0, 9},
                           {{{322, {2}}, {323, {2}}, {324, {kTiffDataStart, kTiffDataStart + 4}}, {325, {4, 4}}}})},
      {"TIFF, overstated strip", Tiff({0, 255, 0, 255, 255, 0}, {{{279, {9999}}}})},
      {"PNG, one transparent dark grey",
       Text("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00\x02"
            "\x08\x00\x00\x00\x00\xB8\x1F\x39\xC6\x00\x00\x00\x02\x74\x52\x4E\x53\x00\x07\xE8\xF7\x58\x9B\x00"
            "\x00\x00\x10\x49\x44\x41\x54\x78\x9C\x63\x60\x60\x67\x60\x62\x67\x60\x00\x00\x00\x4F\x00\x11\xA5"
            "\x3A\xFD\x21\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82"sv)},
      {"GIF, one transparent dark grey",
       Text("\x47\x49\x46\x38\x39\x61\x03\x00\x02\x00\x81\x00\x00\x00\x00\x00\x07\x07\x07\x00\x00\x00\x00\x00"
            "\x00\x21\xF9\x04\x01\x00\x00\x01\x00\x2C\x00\x00\x00\x00\x03\x00\x02\x00\x00\x08\x07\x00\x01\x04"
            "\x10\x38\x30\x20\x00\x3B"sv)}};
  // All cases hold the same picture, so one result serves them all. The tiles are 2 x 2, and the
  // second reaches one column past the width of 3, so its nines must be dropped.
  for (const auto& c : kCases) EXPECT_EQ(PixelsOf(c.file), (Bytes{0, 255, 0, 255, 255, 0})) << c.name;
}

TEST(ImageFile, GivesTiffPagesAsStoredAndGoesOnBehindABadOne) {
  const Bytes pixels{1, 2, 3, 4, 5, 6};
  const TiffTags sideways{{274, {8}}};
  // Orientation 8 is reported with the page but not applied: the pixels keep their stored order.
  EXPECT_EQ(PixelsOf(Tiff(pixels, {sideways})), pixels);

  // Odd bit depth, strip beyond the file, huge tile on six bytes, and 256 million pixels claimed
  // for six compressed bytes all count as read failures. The last page claims 400 million pixels
  // and is refused for its size, with a status of its own.
  const struct {
    TiffTags tags;
    int status;
  } kBadPages[] = {{{{258, {7}}}, kImageReadFailed},
                   {{{273, {9999}}}, kImageReadFailed},
                   {{{322, {4096}}, {323, {4096}}, {324, {kTiffDataStart}}, {325, {6}}}, kImageReadFailed},
                   {{{256, {16000}}, {257, {16000}}, {259, {8}}}, kImageReadFailed},
                   {{{256, {20000}}, {257, {20000}}}, kInvalidImage}};
  for (const auto& bad : kBadPages) {
    // The bad page stands between two good ones. The last page has number 2, so numbers start at
    // zero and the refused page keeps its place in the count.
    const Loaded loaded = Load(Tiff(pixels, {{}, bad.tags, sideways}));
    EXPECT_EQ(loaded.status, bad.status);
    ASSERT_EQ(loaded.pages.size(), 2u);
    EXPECT_EQ(loaded.pages[0].orientation, 1);
    EXPECT_EQ(loaded.pages[1].orientation, 8);
    EXPECT_EQ(loaded.pages[1].number, 2);
  }

  // A link to a directory beyond the end of the file makes the status fail, yet the page before it
  // is still delivered.
  const Loaded cutOff = Load(Tiff(pixels, {{}}, 9999));
  EXPECT_EQ(cutOff.status, kImageReadFailed);
  EXPECT_EQ(cutOff.pages.size(), 1u);
  // Offset 14 is the first page's own directory, so the chain loops. Each page must come once, and
  // reading must end.
  const Loaded circular = Load(Tiff(pixels, {{}, {}}, kTiffDataStart + pixels.size()));
  EXPECT_EQ(circular.pages.size(), 2u);
}

TEST(ImageFile, ReadsColourTiffPagesAsPackedColour) {
  const Bytes colours{0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 0, 0, 9, 9, 9, 200, 100, 50};
  // Four inks per pixel, the last one black: 0 0 0 255 is black, 0 0 0 0 is white paper, and 255 0
  // 0 0 leaves 0 255 255.
  const Bytes inks{0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 0};
  // Colour with separate alpha (tag 338 is 2), laid on white: red with alpha 128 keeps its 255 and
  // gets 255 - 128 = 127 in the other two channels.
  const Bytes translucent{0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0};
  const struct {
    const char* name;
    Bytes file;
    Bytes pixels;
  } kCases[] = {{"red, green and blue", Tiff(colours, {{{262, {2}}, {277, {3}}, {279, {18}}}}), colours},
                {"inks, turned",
                 Tiff(inks, {{{262, {5}}, {277, {4}}, {279, {24}}, {274, {8}}}}),
                 {0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0}},
                {"alpha",
                 Tiff(translucent, {{{262, {2}}, {277, {4}}, {279, {24}}, {338, {2}}}}),
                 {255, 255, 255, 0, 0, 0, 255, 127, 127, 255, 255, 255, 0, 0, 0, 255, 255, 255}}};
  for (const auto& c : kCases) {
    const Loaded loaded = Load(c.file);
    ASSERT_EQ(loaded.pages.size(), 1u) << c.name;
    const QVMatrix& image = loaded.pages[0].image;
    ASSERT_EQ(image.GetChannels(), 3) << c.name;
    // Three pixels of three bytes without padding; the range up to ptr(2) in the next check
    // depends on it.
    EXPECT_EQ(image.GetWidthStep(), 9) << c.name;
    EXPECT_EQ(Bytes(image.ptr(0), image.ptr(2)), c.pixels) << c.name;
  }
  EXPECT_EQ(Load(kCases[1].file).pages[0].orientation, 8);
}

// A grey PNG as the codec writes it, with only the given row filters and at most `chunkBytes` of image data per chunk.
Bytes GreyPng(const Bytes& pixels, int width, int filters, std::size_t chunkBytes) {
  Bytes file;
  png_structp codec = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(codec);
  png_set_write_fn(
      codec, &file,
      [](png_structp c, png_bytep data, std::size_t size) {
        // The io pointer is the `file` given to png_set_write_fn, so the codec's output is
        // appended there piece by piece.
        auto& out = *static_cast<Bytes*>(png_get_io_ptr(c));
        out.insert(out.end(), data, data + size);
      },
      nullptr);
  const int height = static_cast<int>(pixels.size()) / width;
  png_set_IHDR(codec, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(codec, PNG_FILTER_TYPE_BASE, filters);
  // libpng writes an IDAT chunk whenever this buffer is full, so 7 spreads the compressed stream
  // over many chunks.
  png_set_compression_buffer_size(codec, chunkBytes);
  png_write_info(codec, info);
  for (int y = 0; y < height; ++y) png_write_row(codec, pixels.data() + y * width);
  png_write_end(codec, info);
  png_destroy_write_struct(&codec, &info);
  return file;
}

Bytes MatrixPixels(const QVMatrix& image) {
  Bytes pixels;
  // Copies row by row because the matrix may keep padding between its rows.
  for (int y = 0; y < image.GetRows(); ++y) pixels.insert(pixels.end(), image.ptr(y), image.ptr(y) + image.GetCols());
  return pixels;
}

TEST(ImageFile, UndoesEveryRowFilterOfGreyPng) {
  constexpr int kWidth = 37;
  Bytes pixels(kWidth * 23);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    // Smooth areas and noise, so that the codec's own choice meets every filter.
    pixels[i] = static_cast<std::uint8_t>(i % 200 < 100 ? (i % kWidth) * 7 : seed >> 24);
  }
  const struct {
    const char* name;
    int filters;
  } kFilters[] = {{"none", PNG_FILTER_NONE}, {"left", PNG_FILTER_SUB},    {"up", PNG_FILTER_UP},
                  {"mean", PNG_FILTER_AVG},  {"paeth", PNG_FILTER_PAETH}, {"any", PNG_ALL_FILTERS}};
  for (const auto& filter : kFilters) {
    for (const std::size_t chunkBytes : {std::size_t{8192}, std::size_t{7}}) {
      SCOPED_TRACE(testing::Message() << filter.name << ", chunks of " << chunkBytes);
      Bytes file = GreyPng(pixels, kWidth, filter.filters, chunkBytes);
      const QVMatrix image = ReadPngFile(file);
      ASSERT_EQ(image.Bounds(), (QVRect{0, 0, kWidth, 23}));
      EXPECT_EQ(MatrixPixels(image), pixels);
      // A damaged checksum of the image data is the codec's to judge: it refuses the file.
      const std::size_t data = FindPngChunk(file, "IDAT");
      // The length field stands kPngChunkHead bytes before the data, so data plus length is the
      // first checksum byte. The pixel data stays intact, and with chunks of 7 only the first of
      // many is damaged.
      file[data + BigEndian(file, data - kPngChunkHead, 4)] ^= 1;
      EXPECT_TRUE(ReadPngFile(file).empty());
    }
  }
}

// An eight-bit grey PNG built byte by byte around the given filtered rows, each behind its filter byte.
Bytes PngOfFilteredRows(const Bytes& rows, int width, int height) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Writes one chunk: length, name, data, checksum. The length covers the data alone, while the
  // checksum also covers the name, so it starts at `named`. Both numbers are stored highest byte
  // first.
  const auto chunk = [&](std::string_view name, const Bytes& data) {
    for (const int shift : {24, 16, 8, 0}) file.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    const std::size_t named = file.size();
    file.insert(file.end(), name.begin(), name.end());
    file.insert(file.end(), data.begin(), data.end());
    const uLong crc = crc32(0, file.data() + named, static_cast<uInt>(file.size() - named));
    for (const int shift : {24, 16, 8, 0}) file.push_back(static_cast<std::uint8_t>(crc >> shift));
  };
  Bytes header;
  for (const int side : {width, height}) {
    for (const int shift : {24, 16, 8, 0}) header.push_back(static_cast<std::uint8_t>(side >> shift));
  }
  header.insert(header.end(), {8, PNG_COLOR_TYPE_GRAY, 0, 0, 0});
  chunk("IHDR", header);
  // compressBound gives room for the worst case; compress then sets packedSize to the bytes really
  // used, and the rest is cut off.
  Bytes packed(compressBound(static_cast<uLong>(rows.size())));
  uLongf packedSize = packed.size();
  compress(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(packedSize);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return file;
}

// The pixels as the codec itself unfilters them.
Bytes CodecGreyPixels(const Bytes& file, int width, int height) {
  Bytes pixels(static_cast<std::size_t>(width) * height);
  FileBytes rest = file;
  png_structp codec = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(codec);
  // The callback hands out the front of `rest` and shortens the view by as much. The file has to
  // be complete, as the codec gets whatever count it asks for.
  png_set_read_fn(codec, &rest, [](png_structp c, png_bytep out, std::size_t count) {
    auto& bytes = *static_cast<FileBytes*>(png_get_io_ptr(c));
    std::memcpy(out, bytes.data(), count);
    bytes = bytes.subspan(count);
  });
  png_read_info(codec, info);
  for (int y = 0; y < height; ++y) png_read_row(codec, pixels.data() + y * width, nullptr);
  png_destroy_read_struct(&codec, &info, nullptr);
  return pixels;
}

TEST(ImageFile, UnfiltersGreyPngRowsOfMixedFiltersAsTheCodec) {
  // Noise behind every filter, mixed from row to row, or behind Paeth's and none only, which groups of rows
  // unfilter on their own road; the heights cross a group of rows unfiltered together and the rows inflated between
  // two clock readings.
  std::uint32_t seed = 2024;
  const auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  constexpr std::uint8_t kNoFilter = 0, kPaethFilter = 4;
  for (const bool paethOrNone : {false, true}) {
    for (const int height : {1, 2, 16, 31, 79, 130}) {
      // The widths include rows shorter than sixteen bytes, exact multiples of it and those with a
      // remainder.
      for (int width = 1; width <= 40; ++width) {
        SCOPED_TRACE(testing::Message() << (paethOrNone ? "Paeth or none" : "every filter"));
        Bytes rows;
        for (int y = 0; y < height; ++y) {
          const std::uint8_t filter = next();
          // About a quarter of the rows get no filter in the Paeth mix; otherwise the remainder by
          // five picks among filter types 0 to 4.
          rows.push_back(paethOrNone ? (filter % 4 == 0 ? kNoFilter : kPaethFilter)
                                     : static_cast<std::uint8_t>(filter % 5));
          // Some rows wholly bright or dark, where sums and differences reach their ends.
          const std::uint8_t flat = y % 7 == 3 ? 255 : y % 7 == 5 ? 0 : 1;
          // A `flat` of 1 stands for noise. Rows 3, 10, 17 are filled with 255 and rows 5, 12, 19
          // with 0; these are filtered bytes, not the resulting pixels.
          for (int x = 0; x < width; ++x) rows.push_back(flat == 1 ? next() : flat);
        }
        const Bytes file = PngOfFilteredRows(rows, width, height);
        const QVMatrix image = ReadPngFile(file);
        ASSERT_EQ(image.Bounds(), (QVRect{0, 0, width, height})) << width << " x " << height;
        // The expected pixels come from libpng, because unfiltering noise gives values that are
        // not known beforehand.
        ASSERT_EQ(MatrixPixels(image), CodecGreyPixels(file, width, height)) << width << " x " << height;
      }
    }
  }
}

// Bytes of noise, the same for the same seed.
Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes noise(size);
  for (std::uint8_t& byte : noise) {
    seed = seed * 1103515245 + 12345;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return noise;
}

TEST(ImageFile, SumsTheChecksumOfPngDataAsZlibDoes) {
  // Lengths about one run of sixteen bytes and about the length after which the sums are reduced; bytes of 255 give
  // the largest sums.
  const Bytes noise = Noise(20000, 99);
  const Bytes bright(noise.size(), 255);
  for (const Bytes* data : std::initializer_list<const Bytes*>{&noise, &bright}) {
    for (const std::size_t size : {0, 1, 15, 16, 17, 5551, 5552, 5553, 20000}) {
      // 1 is the Adler-32 of no data, so size 0 has to return it unchanged.
      EXPECT_EQ(Adler32(1, FileBytes(data->data(), size)), adler32(1, data->data(), static_cast<uInt>(size))) << size;
    }
    // Continues from a checksum of the first 777 bytes, as needed when data arrives in pieces.
    const std::uint32_t begun = adler32(1, data->data(), 777);
    EXPECT_EQ(Adler32(begun, FileBytes(*data).subspan(777)),
              adler32(begun, data->data() + 777, static_cast<uInt>(data->size() - 777)));
  }
}

TEST(ImageFile, ChecksumsPngChunksAsZlibDoes) {
  // Lengths about the runs of sixteen and of sixty-four bytes that are folded together, from every start within
  // sixteen bytes, continued from checksums of none, all ones and some; zeros and bytes of 255 as well.
  const Bytes noise = Noise(70000, 7);
  const Bytes dark(noise.size(), 0), bright(noise.size(), 255);
  for (const Bytes* data : std::initializer_list<const Bytes*>{&noise, &dark, &bright}) {
    for (std::size_t start = 0; start < 16; ++start) {
      // Starts 0, 4, 8 and 12 try each length up to 300, the others each seventh, which limits the
      // running time.
      for (std::size_t size = 0; size <= 300; size += start % 4 == 0 ? 1 : 7) {
        for (const std::uint32_t begun : {0u, 0xffffffffu, 0x1234abcdu}) {
          // The pointer is real even for size 0. zlib answers a null pointer with its initial
          // value, not with `begun`, and the comparison would then test something else.
          const FileBytes bytes(data->data() + start, size);
          EXPECT_EQ(Crc32(begun, bytes), crc32_z(begun, bytes.data(), bytes.size())) << start << ", " << size;
        }
      }
    }
    for (const std::size_t size : {4095, 65536, 69999}) {
      // Starting at byte 1 makes the data unaligned; 1 + 69999 ends exactly at the last of the
      // 70000 bytes.
      const FileBytes bytes(data->data() + 1, size);
      EXPECT_EQ(Crc32(0, bytes), crc32_z(0, bytes.data(), bytes.size())) << size;
    }
  }
}

TEST(ImageFile, RefusesTruncatedFilesInSilence) {
  for (const int type : kFileTypes) {
    const Bytes whole = Encode(Sample(8), type);
    // Nothing at all, less than a signature, a partial header, and a file that breaks off halfway.
    for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{20}, whole.size() / 2}) {
      testing::internal::CaptureStderr();
      const Loaded loaded = Load({whole.begin(), whole.begin() + size});
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_LT(loaded.status, 0) << "type " << type << ", size " << size;
      EXPECT_TRUE(loaded.pages.empty());
    }
  }
}

TEST(ImageFile, SaysNothingAboutDamagedData) {
  for (const int type : kFileTypes) {
    Bytes bytes = Encode(Sample(8), type);
    // Overwrites eight bytes near the end. Some formats may still decode after that, so the status
    // is ignored and only the silence is checked.
    std::fill_n(bytes.end() - 24, 8, 0xFF);
    testing::internal::CaptureStderr();
    Load(bytes);
    // Written after decoding to show that stderr still works: a decoder that mutes its libraries
    // has to give the stream back.
    std::fputs("the host's own line", stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "the host's own line") << type;
  }
}

// The offset of the frame header's height in a file of Leptonica's.
std::size_t JpegFrameAt(const Bytes& jpeg, int marker) {
  // Steps from segment to segment, starting behind the two-byte start marker. A segment's length
  // counts itself but not its marker, hence the 2: one of length 16 at offset 2 leads to 20. The
  // result is where the marker begins, with the height 5 and the width 7 bytes further on; 0 means
  // not found.
  for (std::size_t at = 2; at + 4 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] == marker) return at;
  }
  return 0;
}

Bytes JpegClaiming(int side, bool isProgressive) {
  PIX* pix = Sample(8);
  l_uint8* data = nullptr;
  std::size_t size = 0;
  pixWriteMemJpeg(&data, &size, pix, 75, isProgressive);
  Bytes bytes(data, data + size);
  lept_free(data);
  pixDestroy(&pix);
  // 0xC2 marks a progressive frame, 0xC0 a baseline one.
  const std::size_t frame = JpegFrameAt(bytes, isProgressive ? 0xC2 : 0xC0);
  for (const std::size_t at : {frame + 5, frame + 7}) {
    // Sets height and width to the same side, highest byte first: 16000 is written as 3E 80. The
    // compressed data is left as it was.
    bytes[at] = static_cast<std::uint8_t>(side >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(side);
  }
  return bytes;
}

// An extended file around the lossy chunk of a small one, with the size of both set to that given.
Bytes WebPClaiming(int width, int height) {
  const Bytes simple = Encode(Sample(8), IFF_WEBP);
  // Drops the twelve bytes of RIFF, size and WEBP, leaving the chunk with its own head.
  Bytes chunk(simple.begin() + 12, simple.end());
  constexpr std::size_t kFrameWidthAt = 14;  // behind the chunk's head, the frame tag and the start code
  // Three bytes, lowest first, with the top one fixed at zero, so a side must be below 65536.
  const auto side = [](std::uint32_t value) { return Bytes{std::uint8_t(value), std::uint8_t(value >> 8), 0}; };
  for (const int i : {0, 1}) {
    chunk[kFrameWidthAt + i] = side(width)[i];
    chunk[kFrameWidthAt + 2 + i] = side(height)[i];
  }
  // The VP8X payload is ten bytes: four for the flags, then width and height less one in three
  // bytes each. Both sizes have to agree with the inner frame, so that the claim is consistent.
  const Bytes extended = Text("VP8X") + Words({10, 0}) + side(width - 1) + side(height - 1) + chunk;
  return Text("RIFF") + Words({static_cast<std::uint32_t>(extended.size() + 4)}) + Text("WEBP") + extended;
}

TEST(ImageFile, RefusesPicturesLargerThanTheirDataCanFill) {
  // Even this claims 62 rows where the data holds 40. Such a small shortfall has to pass, while
  // 16000 x 16000 on the same data must not.
  EXPECT_EQ(Load(JpegClaiming(62, false)).status, kOk);
  EXPECT_EQ(Load(JpegClaiming(16000, false)).status, kImageReadFailed);
  // Progressive data may be spread thin, but the codec needs memory for the whole picture before it has any row.
  EXPECT_EQ(Load(JpegClaiming(62, true)).status, kOk);
  EXPECT_EQ(Load(JpegClaiming(16000, true)).status, kImageReadFailed);
  EXPECT_EQ(PixelsOf(WebPClaiming(62, 40)), PixelsOf(Encode(Sample(8), IFF_WEBP)));
  // InspectPage is asked directly, so the verdict is seen to come from the header check and not
  // from the codec.
  EXPECT_EQ(InspectPage(WebPClaiming(16000, 16000), ImageFileType::WebP), PageHeader::Truncated);
}

TEST(ImageFile, StopsReadingAPictureOnceItsDeadlineHasPassed) {
  const QVTimeoutChecker passed(0);
  for (const int type : {IFF_PNG, IFF_JFIF_JPEG, IFF_TIFF_ZIP}) {
    int pages = 0;
    const auto count = [&pages](const ImagePage&) { return ++pages, kOk; };
    EXPECT_EQ(QCRImgIOModuleLoader::DecodeFileBytes(Encode(Sample(8), type), count, passed), kTimeout) << type;
    EXPECT_EQ(pages, 0);
    // The same file without a deadline delivers its page, which shows that the timeout alone
    // stopped the first attempt.
    EXPECT_EQ(QCRImgIOModuleLoader::DecodeFileBytes(Encode(Sample(8), type), count, QVTimeoutChecker()), kOk);
    EXPECT_EQ(pages, 1);
  }
}

TEST(ImageFile, RefusesHeadersThatClaimTooManyPixels) {
  const struct {
    int type;
    std::vector<int> highBytesOfSize;
  } kCases[] = {{IFF_PNG, {18, 22}}, {IFF_BMP, {19, 23}}};
  for (const auto& c : kCases) {
    Bytes bytes = Encode(Sample(8), c.type);
    // Changes the second-lowest byte of width and height, which adds 0x70 * 256 = 28672 to each:
    // 62 becomes 28734. The PNG header's checksum is not updated, yet the size must be the
    // reported reason.
    for (const int offset : c.highBytesOfSize) bytes[offset] = 0x70;
    EXPECT_EQ(Load(bytes).status, kInvalidImage) << c.type;
  }
  const std::string text = "P5 20000 20000 255 ...";
  // A bare header claiming 400 million pixels is enough to be refused for its size.
  EXPECT_EQ(Load({text.begin(), text.end()}).status, kInvalidImage);
  EXPECT_EQ(Load(Bytes(100, 'x')).status, kUnsupportedFileType);
}

}  // namespace
}  // namespace quorvex
