#include "platform/imaging/tiff_file.h"

#include <algorithm>
#include <utility>

namespace quorvex {

// TIFF 6.0, appendix A.
enum class TiffFile::Tag : std::uint16_t {
  Width = 256,
  Height = 257,
  BitsPerSample = 258,
  Compression = 259,
  StripOffsets = 273,
  Orientation = 274,
  SamplesPerPixel = 277,
  RowsPerStrip = 278,
  StripByteCounts = 279,
  TileWidth = 322,
  TileHeight = 323,
  TileOffsets = 324,
  TileByteCounts = 325,
  Ignored = 65000,  // from the range for private use
};

namespace {

enum FieldType { kShort = 3, kLong = 4, kLong8 = 16 };

int SizeOfType(std::uint64_t type) { return type == kShort ? 2 : type == kLong ? 4 : type == kLong8 ? 8 : 0; }

int TileCount(int side, int tileSide) { return (side + tileSide - 1) / tileSide; }

// Any greater side is too large just the same.
int AsSide(std::uint64_t value) { return static_cast<int>(std::min<std::uint64_t>(value, kMaxImagePixels + 1)); }

}  // namespace

QVMatrix TiffPage::Assemble(const QVMatrix& read) const {
  if (tileSize.x == 0) return read;
  QVMatrix page = QVMatrix::Uninitialized(size.y, size.x, read.GetChannels());
  page.Fill(page.Bounds(), 255);
  const int across = TileCount(size.x, tileSize.x);
  for (int tile = 0; tile < read.GetRows() / tileSize.y; ++tile) {
    page.Paste(read.View({0, tile * tileSize.y, tileSize.x, tileSize.y}),
               {tile % across * tileSize.x, tile / across * tileSize.y});
  }
  return page;
}

// In both kinds of file the offset of the first directory stands one word from the start.
TiffFile::TiffFile(std::span<std::uint8_t> bytes)
    : m_bytes(bytes),
      m_isBigEndian(!bytes.empty() && bytes[0] == 'M'),
      m_wordSize(Read(2, 2) == '+' ? 8 : 4),
      m_nextDirectory(Read(m_wordSize, m_wordSize)) {}

std::uint64_t TiffFile::Read(std::uint64_t at, int size) const {
  if (at > m_bytes.size() || at + size > m_bytes.size()) return 0;
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | m_bytes[at + (m_isBigEndian ? i : size - 1 - i)];
  return value;
}

void TiffFile::Write(std::uint64_t at, int size, std::uint64_t value) {
  if (at > m_bytes.size() || at + size > m_bytes.size()) return;
  for (int i = 0; i < size; ++i, value >>= 8)
    m_bytes[at + (m_isBigEndian ? size - 1 - i : i)] = static_cast<std::uint8_t>(value);
}

// An entry is a tag and a type of two bytes each, a count, and a word that holds the values or their offset.
std::optional<std::uint64_t> TiffFile::FindEntry(Tag tag) const {
  for (std::uint64_t entry = m_entriesStart; entry < m_entriesEnd; entry += EntrySize()) {
    if (static_cast<Tag>(Read(entry, 2)) == tag) return entry;
  }
  return std::nullopt;
}

std::uint64_t TiffFile::LastValue(Tag tag) const {
  const auto entry = FindEntry(tag);
  const std::uint64_t count = entry ? Read(*entry + 4, m_wordSize) : 0;
  if (count == 0 || count > m_bytes.size()) return 0;
  const int size = SizeOfType(Read(*entry + 2, 2));
  const std::uint64_t word = *entry + 4 + m_wordSize;
  const std::uint64_t first = std::cmp_less_equal(count * size, m_wordSize) ? word : Read(word, m_wordSize);
  return Read(first + (count - 1) * size, size);
}

void TiffFile::SetValue(Tag tag, std::uint64_t value) {
  const auto entry = FindEntry(tag);
  if (!entry) return;
  Write(*entry + 2, 2, kLong);
  Write(*entry + 4, m_wordSize, 1);
  Write(*entry + 4 + m_wordSize, 4, value);
}

void TiffFile::Rename(Tag tag, Tag newTag) {
  const auto entry = FindEntry(tag);
  if (!entry) return;
  if (const auto replaced = FindEntry(newTag)) Write(*replaced, 2, static_cast<std::uint16_t>(Tag::Ignored));
  Write(*entry, 2, static_cast<std::uint16_t>(newTag));
}

std::optional<TiffPage> TiffFile::SelectNextPage() {
  const bool isFirst = m_directories.empty();
  const std::uint64_t directory = std::exchange(m_nextDirectory, 0);
  const bool isNew = m_directories.insert(directory).second;
  if (!isNew || (directory == 0 && !isFirst)) return std::nullopt;

  const int countSize = m_wordSize == 8 ? 8 : 2;
  const std::uint64_t count = std::min<std::uint64_t>(Read(directory, countSize), m_bytes.size());
  m_entriesStart = directory + countSize;
  m_entriesEnd = m_entriesStart + count * EntrySize();
  // Sound directories do not overlap, so together they are smaller than the file.
  m_directoryBytes += count * EntrySize();
  if (count == 0 || std::max(m_entriesEnd, m_directoryBytes) > m_bytes.size())
    return TiffPage{.status = kImageReadFailed};

  m_nextDirectory = Read(m_entriesEnd, m_wordSize);
  Write(m_wordSize, m_wordSize, directory);
  return PreparePage();
}

TiffPage TiffFile::PreparePage() {
  TiffPage page;
  page.size = {AsSide(LastValue(Tag::Width)), AsSide(LastValue(Tag::Height))};
  if (std::int64_t{page.size.x} * page.size.y > kMaxImagePixels) return {.status = kInvalidImage};
  const std::uint64_t orientation = LastValue(Tag::Orientation);
  if (orientation >= 1 && orientation <= 8) page.orientation = static_cast<int>(orientation);
  SetValue(Tag::Orientation, 1);
  if (FindEntry(Tag::TileWidth)) page.status = StackTiles(page);
  if (page.status == kOk && !HoldsLastStrip()) page.status = kImageReadFailed;
  return page;
}

// A tile is coded just like a strip of its own width.
int TiffFile::StackTiles(TiffPage& page) {
  page.tileSize = {AsSide(LastValue(Tag::TileWidth)), AsSide(LastValue(Tag::TileHeight))};
  if (std::min({page.size.x, page.size.y, page.tileSize.x, page.tileSize.y}) == 0) return kImageReadFailed;
  const std::int64_t rows =
      std::int64_t{page.tileSize.y} * TileCount(page.size.x, page.tileSize.x) * TileCount(page.size.y, page.tileSize.y);
  SetValue(Tag::Width, page.tileSize.x);
  SetValue(Tag::Height, AsSide(rows));
  Rename(Tag::TileWidth, Tag::Ignored);
  Rename(Tag::TileHeight, Tag::RowsPerStrip);
  Rename(Tag::TileOffsets, Tag::StripOffsets);
  Rename(Tag::TileByteCounts, Tag::StripByteCounts);
  return kOk;
}

bool TiffFile::HoldsLastStrip() const {
  constexpr std::uint64_t kUncompressed = 1;
  const auto atLeastOne = [this](Tag tag) { return std::max<std::uint64_t>(LastValue(tag), 1); };
  std::uint64_t length = LastValue(Tag::StripByteCounts);
  // Some writers overstate the length of a page in one plain strip.
  if (atLeastOne(Tag::Compression) == kUncompressed) {
    const std::uint64_t rowBits =
        LastValue(Tag::Width) * atLeastOne(Tag::BitsPerSample) * atLeastOne(Tag::SamplesPerPixel);
    length = std::min(length, (rowBits + 7) / 8 * LastValue(Tag::Height));
  }
  const std::uint64_t start = LastValue(Tag::StripOffsets);
  return start < m_bytes.size() && length <= m_bytes.size() - start;
}

}  // namespace quorvex
