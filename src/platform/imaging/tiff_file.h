#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "platform/imaging/matrix.h"
#include "quorvex/status.h"

namespace quorvex {

struct TiffPage {
  // The page, from the image that was read of it.
  QVMatrix Assemble(const QVMatrix& read) const;

  int status = kOk;  // what the page's directory gives away
  int orientation = 1;
  QVPoint size{};
  QVPoint tileSize{};  // 0 x 0 for a page in strips
};

// Walks the pages of a TIFF or BigTIFF file. Leptonica turns a page by its orientation, refuses tiles, and cannot tell
// a page that it refuses from the end of the file. So each page in turn is rewritten in place to be the file's first,
// without orientation, and with its tiles as the strips of one tall image.
class TiffFile {
 public:
  explicit TiffFile(std::span<std::uint8_t> bytes);

  // Nothing behind the last page.
  std::optional<TiffPage> SelectNextPage();

 private:
  enum class Tag : std::uint16_t;

  // Outside the file these read 0 and write nothing.
  std::uint64_t Read(std::uint64_t at, int size) const;
  void Write(std::uint64_t at, int size, std::uint64_t value);

  // The entries of the selected page. A value that is absent reads as 0.
  std::uint64_t EntrySize() const { return 4 + 2 * m_wordSize; }
  std::optional<std::uint64_t> FindEntry(Tag tag) const;
  std::uint64_t LastValue(Tag tag) const;
  void SetValue(Tag tag, std::uint64_t value);
  void Rename(Tag tag, Tag newTag);

  TiffPage PreparePage();
  int StackTiles(TiffPage& page);
  bool HoldsLastStrip() const;

  std::span<std::uint8_t> m_bytes;
  bool m_isBigEndian;
  int m_wordSize;  // of offsets and counts: 4, or 8 in BigTIFF
  std::uint64_t m_nextDirectory;
  std::set<std::uint64_t> m_directories;
  std::uint64_t m_directoryBytes = 0;
  std::uint64_t m_entriesStart = 0;
  std::uint64_t m_entriesEnd = 0;
};

}  // namespace quorvex
