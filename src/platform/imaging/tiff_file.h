#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "platform/core/timeout_checker.h"
#include "platform/imaging/file_bytes.h"
#include "platform/imaging/matrix.h"

typedef struct tiff TIFF;

namespace quorvex {

// Where libtiff reads in the file's bytes.
struct TiffSource {
  FileBytes bytes;
  std::uint64_t at = 0;
};

struct TiffPage {
  QVMatrix image;  // grey or colour, as stored: the orientation is not applied
  int status = 0;
  int orientation = 1;
};

// Reads the pages of a TIFF or BigTIFF file in turn, through libtiff, from the bytes in memory. A grey page gives a
// grey matrix, any other a colour one, read strip by strip or tile by tile into it; translucent pixels are laid on
// white. libtiff says nothing: its reports go to hooks of this reader's handle. The deadline is read between rows,
// strips and tiles, and one that has passed ends the page with kTimeout. Before any memory is taken for a page's
// pixels, its strips or tiles must lie in the file, a plain one whole.
class TiffFile {
 public:
  TiffFile(FileBytes bytes, const QVTimeoutChecker& deadline);
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;
  ~TiffFile();

  // Nothing behind the last page.
  std::optional<TiffPage> ReadNextPage();

 private:
  std::uint64_t Read(std::uint64_t at, int size) const;  // outside the file 0
  std::uint64_t EntrySize() const { return 4 + 2 * m_wordSize; }
  TiffPage ReadPage();

  FileBytes m_bytes;
  QVTimeoutChecker m_deadline;
  bool m_isBigEndian;
  int m_wordSize;  // of offsets and counts: 4, or 8 in BigTIFF
  std::uint64_t m_nextDirectory;
  std::set<std::uint64_t> m_directories;
  std::uint64_t m_directoryBytes = 0;
  TiffSource m_source;
  TIFF* m_tiff = nullptr;
};

}  // namespace quorvex
