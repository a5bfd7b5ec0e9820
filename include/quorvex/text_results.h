#pragma once

// The plain records in which CBarcodeReader hands out its results. Everything they point to belongs to the array and
// goes with CBarcodeReader::FreeTextResults; names of formats are constant strings. Fields keep their order; their
// widths are those of the platform the library is built for, not a fixed 32-bit layout: the library is 64-bit only,
// so its pointers take 8 bytes and the compiler aligns the fields after them, and callers are built on the same
// platform from this header.

#include <cstdint>

#include "quorvex/barcode_details.h"
#include "quorvex/barcode_format.h"
#include "quorvex/geometry.h"

namespace quorvex::qcr {

struct LocalizationRecord {
  BarcodeFormat format;  // BF_ONED for every format of that group.
  const char* formatName;
  int32_t reservedFormatWord;
  CPoint points[4];          // In the image as it is stored, starting at the symbol's own top left corner.
  int32_t angle;             // From points[0] to points[1]: degrees clockwise on screen, 0 to 359.
  int32_t moduleSize;        // Pixels.
  int32_t pageNumber;        // From 0; 0 for a buffer.
  const char* regionName;    // Always "regionName".
  const char* documentName;  // Always "docName".
  int32_t reservedCoordinateWord;
  const unsigned char* accompanyingBytes;  // Always null.
  int32_t accompanyingByteCount;
  int32_t confidence;  // 0 to 100.
  // Row by row, the 3x3 matrix from the stored image to the upright one that its Exif orientation describes.
  double transform[9];
  char reserved[52];
};

// One reading of a barcode. A result has exactly one, which repeats its format and bytes.
struct ExtendedResultRecord {
  int32_t resultType;  // Always 0, the standard reading.
  BarcodeFormat format;
  const char* formatName;
  int32_t reservedFormatWord;
  int32_t confidence;
  const unsigned char* bytes;
  int32_t byteCount;
  const unsigned char* secondBytes;  // Always null.
  int32_t secondByteCount;
  int32_t reservedWord;
  const CBarcodeDetails* details;      // As in TextResultRecord.
  const unsigned char* samplingImage;  // Always null.
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t imageValue;  // -1: there is no image.
  char reserved[40];
};

struct TextResultRecord {
  BarcodeFormat format;
  const char* formatName;
  int32_t reservedFormatWord;
  const char* text;            // UTF-8, without a byte-order mark and without NUL characters.
  const unsigned char* bytes;  // The data as the symbol encodes them, followed by a zero; null when there are none.
  int32_t byteCount;
  const LocalizationRecord* localization;
  // Of the format's details class and default-valued, or null. The real details come with CBarcodeResultItem.
  const CBarcodeDetails* details;
  int32_t extendedCount;
  const ExtendedResultRecord* const* extended;
  const char* extraText;  // Always null.
  int32_t reservedWords[2];
  char reserved[44];
};

struct tagTextResultArray {
  int32_t count;
  const TextResultRecord* const* results;  // Null when there are none.
};

}  // namespace quorvex::qcr
