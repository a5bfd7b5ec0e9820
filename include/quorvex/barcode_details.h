#pragma once

// What a decoder knows about a symbol beyond its text. A value of -1 stands for "not known". Each record's default
// values are the default arguments of its one constructor, which serves as its default constructor too. The arrays
// are copied with their record and freed with it; a record without an array holds null and a length of 0.
// Copies, assignments and the destructors of the derived records are inline: a caller builds them from this header,
// so they need no entry point of their own in the library, and only the base's virtual destructor is one.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "quorvex/export.h"

namespace quorvex::qcr {

// An array that belongs to the record holding it and is copied with it. `data()` is null when it is empty. The
// pointer and the length live behind this class, so they cannot disagree: an empty array never carries a pointer, and
// copying one gives an empty array.
template <typename T>
class COwnedArray {
 public:
  COwnedArray() = default;
  COwnedArray(const COwnedArray& other) { Assign(other); }
  COwnedArray(COwnedArray&& other) noexcept { Swap(other); }
  // Assigning an array to itself leaves it as it was, storage included, so a pointer taken from it stays valid.
  COwnedArray& operator=(const COwnedArray& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  COwnedArray& operator=(COwnedArray&& other) noexcept {
    COwnedArray taken(std::move(other));
    Swap(taken);
    return *this;
  }
  ~COwnedArray() { delete[] m_data; }

  // Replaces the content by a copy of any sized range. The storage is sized by the element count itself, never by
  // a byte size held to the largest 32-bit value: a byte size cut short while every element is still copied would
  // write past the end of the storage for a very long array.
  template <typename Range>
  void Assign(const Range& values) {
    COwnedArray copy;
    copy.m_length = static_cast<int>(std::size(values));
    if (copy.m_length > 0) {
      copy.m_data = new T[std::size(values)];
      std::copy(std::begin(values), std::end(values), copy.m_data);
    }
    Swap(copy);
  }

  const T* data() const { return m_data; }
  std::size_t size() const { return static_cast<std::size_t>(m_length); }
  bool empty() const { return m_length == 0; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_length; }
  const T& operator[](std::size_t index) const { return m_data[index]; }

 private:
  void Swap(COwnedArray& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_length, other.m_length);
  }

  T* m_data = nullptr;
  int m_length = 0;
};

// The base of the per-format records; the format of a result tells which one it carries.
class QUORVEX_API CBarcodeDetails {
 public:
  CBarcodeDetails() = default;
  CBarcodeDetails(const CBarcodeDetails&) = default;
  CBarcodeDetails& operator=(const CBarcodeDetails&) = default;
  virtual ~CBarcodeDetails();
};

// Copies and assignments are the implicit ones: they take the pattern ranges as they are and each array deep, which is
// the whole of `CopyMembers`.
class QUORVEX_API COneDCodeDetails : public CBarcodeDetails {
 public:
  COwnedArray<unsigned char> startChars;
  COwnedArray<unsigned char> stopChars;
  COwnedArray<unsigned char> checkDigits;
  // Where the guards of an EAN or UPC symbol lie along the scan row: (from, to) in pixels. Floats, as the decoder's
  // result carries them: as whole numbers they would lose the fractions that the row's edges give.
  float startPatternRange[2] = {};
  float middlePatternRange[2] = {};
  float endPatternRange[2] = {};
  int reserved[2] = {};  // Nothing here reads or sets them; they are copied with the rest, which costs nothing.
};

enum QRCodeErrorCorrectionLevel {
  QRECL_ERROR_CORRECTION_H = 0,
  QRECL_ERROR_CORRECTION_L = 1,
  QRECL_ERROR_CORRECTION_M = 2,
  QRECL_ERROR_CORRECTION_Q = 3,
};

class QUORVEX_API CQRCodeDetails : public CBarcodeDetails {
 public:
  explicit CQRCodeDetails(int rows = -1, int columns = -1,
                          QRCodeErrorCorrectionLevel errorCorrectionLevel = QRECL_ERROR_CORRECTION_H, int version = -1,
                          int model = -1, int mode = -1, int page = -1, int totalPages = -1, int parity = -1);

  int rows;
  int columns;
  QRCodeErrorCorrectionLevel errorCorrectionLevel;
  int version;
  int model;
  int mode;  // The first mode indicator of the bit stream; 3 announces structured append.
  int page;  // Position, symbol count and parity of a structured-append sequence.
  int totalPages;
  unsigned char parity;                  // The low byte of the constructor's last argument.
  int dataMask = 0;                      // 0 from the constructor; the decoders fill it in afterwards.
  COwnedArray<unsigned char> codewords;  // After error correction.
};

class QUORVEX_API CPDF417Details : public CBarcodeDetails {
 public:
  explicit CPDF417Details(int rows = -1, int columns = -1, int errorCorrectionLevel = -1, int hasLeftRowIndicator = -1,
                          int hasRightRowIndicator = -1);

  int rows;
  int columns;  // Of data codewords.
  int errorCorrectionLevel;
  int hasLeftRowIndicator;
  int hasRightRowIndicator;
  COwnedArray<int> codewords;  // In reading order.
};

class QUORVEX_API CDataMatrixDetails : public CBarcodeDetails {
 public:
  explicit CDataMatrixDetails(int rows = -1, int columns = -1, int dataRegionRows = -1, int dataRegionColumns = -1,
                              int dataRegionCount = -1);

  int rows;
  int columns;
  int dataRegionRows;
  int dataRegionColumns;
  int dataRegionCount;
};

class QUORVEX_API CAztecDetails : public CBarcodeDetails {
 public:
  explicit CAztecDetails(int rows = -1, int columns = -1, int layerCount = -1);

  int rows;
  int columns;
  int layerCount;  // Negated for a compact symbol.
};

// A stretch of the decoded bytes that is in one character set: an int, a pointer and two ints, in that order. On a
// 64-bit build the pointer is eight bytes wide, so the record takes 24 bytes with its padding.
struct CECISegment {
  int eciValue;
  const char* charsetName;  // A constant string; empty for a value that names no character set.
  int start;
  int length;
};

}  // namespace quorvex::qcr
