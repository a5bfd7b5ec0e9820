#pragma once

// Reading pictures as an application does, through CBarcodeReader.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"
#include "quorvex/barcode_reader.h"

namespace quorvex::test {

// A template with one task. Each text holds JSON members or array elements; what is left empty keeps its default.
struct TemplateParts {
  std::string task;               // R"("ExpectedBarcodesCount": 2)"
  std::string specification;      // Members of the task's one format specification.
  std::string localizationModes;  // R"({"Mode": "LM_LINES"})"
  std::string decodingStages;     // R"({"Stage": "DecodeBarcodes", ...})"
  std::string imageStages;        // For both sections.
  int timeout = 0;                // None, so that a slow machine changes no outcome.
};
std::string MakeTemplate(const TemplateParts& parts = {});
// The member "<name>RangeArray" of a format specification, with one range.
std::string RangeFilter(const std::string& name, int min, int max);

struct Reading {
  uint64_t format = 0;
  std::string text;
  std::string bytes;
  QuadPoints points;
  int angle = 0;
  int moduleSize = 0;
  int confidence = 0;
  int page = 0;
  Matrix3 orientation;
};
using Readings = std::vector<Reading>;

int LoadTemplate(qcr::CBarcodeReader& reader, std::string_view json);
int Decode(qcr::CBarcodeReader& reader, const QVMatrix& gray);
Readings FetchReadings(qcr::CBarcodeReader& reader);
// Throws when the template or the picture is refused.
Readings Read(const QVMatrix& gray, const TemplateParts& parts = {});
std::vector<std::string> TextsOf(const Readings& readings);

}  // namespace quorvex::test
