#pragma once

// PNG and JPEG files, read straight into a matrix through their codec libraries, with those libraries' own error
// hooks: they say nothing, and a file that they cannot read gives an empty matrix, as does one whose deadline passes
// while its rows are read.

#include "platform/core/timeout_checker.h"
#include "platform/imaging/file_bytes.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

// The rows that are read between two readings of the clock.
inline constexpr int kRowsBetweenClockReadings = 64;

// A grey file gives a grey matrix, any other a colour one; translucent pixels are laid on white.
QVMatrix ReadPngFile(FileBytes bytes, const QVTimeoutChecker& deadline = {});

// The checksum of compressed PNG data, continued over more bytes; 1 before the first.
std::uint32_t Adler32(std::uint32_t checksum, FileBytes bytes);

// The checksum of a PNG chunk's name and data, as zlib's crc32 gives it, continued over more bytes; 0 before the first.
std::uint32_t Crc32(std::uint32_t checksum, FileBytes bytes);

// Damaged data is read as far as it goes. The codec's working memory, which only progressive and multi-scan files
// need much of, is kept within kJpegBaseWorkBytes and kJpegWorkBytesPerFileByte times the file's size.
inline constexpr std::size_t kJpegBaseWorkBytes = std::size_t{64} << 20;
inline constexpr std::size_t kJpegWorkBytesPerFileByte = 32;
QVMatrix ReadJpegFile(FileBytes bytes, const QVTimeoutChecker& deadline = {});

}  // namespace quorvex
