#include "platform/imaging/image_file.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "platform/imaging/image_process.h"
#include "quorvex/status.h"

namespace quorvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFileTypes[] = {IFF_PNG, IFF_JFIF_JPEG, IFF_TIFF_ZIP, IFF_BMP, IFF_GIF, IFF_WEBP, IFF_PNM};

// White, with a black left half.
PIX* Sample(int depth) {
  PIX* pix = pixCreate(62, 40, depth);
  pixSetBlackOrWhite(pix, L_SET_WHITE);
  pixRasterop(pix, 0, 0, 31, 40, depth == 1 ? PIX_SET : PIX_CLR, nullptr, 0, 0);
  return pix;
}

Bytes Encode(PIX* pix, int type) {
  l_uint8* data = nullptr;
  std::size_t size = 0;
  pixWriteMem(&data, &size, pix, type);
  const Bytes bytes(data, data + size);
  lept_free(data);
  pixDestroy(&pix);
  return bytes;
}

struct Loaded {
  int status;
  std::vector<ImagePage> pages;
};

Loaded Load(const Bytes& bytes) {
  Loaded loaded;
  loaded.status = QCRImgIOModuleLoader::DecodeFileBytes(bytes, [&](const ImagePage& page) {
    loaded.pages.push_back(page);
    return kOk;
  });
  return loaded;
}

void ExpectSample(const Bytes& bytes) {
  const Loaded loaded = Load(bytes);
  ASSERT_EQ(loaded.status, kOk);
  ASSERT_EQ(loaded.pages.size(), 1u);
  const QVMatrix gray = QVColor::ToGray(loaded.pages[0].image);
  EXPECT_EQ(gray.Bounds(), (QVRect{0, 0, 62, 40}));
  EXPECT_LT(gray.at(29, 39), 20);
  EXPECT_GT(gray.at(32, 39), 235);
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
  for (int i = 0; i < 31 * 40; ++i) pixSetPixel(pix, i % 31, i / 31, 0xFF << L_ALPHA_SHIFT);
  ExpectSample(Encode(pix, IFF_PNG));
}

TEST(ImageFile, RefusesTruncatedFilesInSilence) {
  for (const int type : kFileTypes) {
    const Bytes whole = Encode(Sample(8), type);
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
    std::fill_n(bytes.end() - 24, 8, 0xFF);
    testing::internal::CaptureStderr();
    Load(bytes);
    std::fputs("the host's own line", stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "the host's own line") << type;
  }
}

TEST(ImageFile, RefusesHeadersThatClaimTooManyPixels) {
  const struct {
    int type;
    std::vector<int> highBytesOfSize;
  } kCases[] = {{IFF_PNG, {18, 22}}, {IFF_BMP, {19, 23}}};
  for (const auto& c : kCases) {
    Bytes bytes = Encode(Sample(8), c.type);
    for (const int offset : c.highBytesOfSize) bytes[offset] = 0x70;
    EXPECT_EQ(Load(bytes).status, kInvalidImage) << c.type;
  }
  const std::string text = "P5 20000 20000 255 ...";
  EXPECT_EQ(Load({text.begin(), text.end()}).status, kInvalidImage);
  EXPECT_EQ(Load(Bytes(100, 'x')).status, kUnsupportedFileType);
}

}  // namespace
}  // namespace quorvex
