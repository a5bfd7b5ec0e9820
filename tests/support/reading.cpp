/*
 * Builds a JSON template, loads it into a reader, decodes a grey image and copies the results into
 * plain structs. Read runs the whole chain on a reader of its own, while the single steps work on
 * a reader that the caller keeps. Results can be fetched only after decoding.
 */
#include "support/reading.h"

#include <stdexcept>

#include "support/temporary_directory.h"

namespace quorvex::test {
namespace {

// The comma comes with the members, so an empty part leaves no stray comma in the JSON.
std::string AfterComma(const std::string& members) { return members.empty() ? "" : ", " + members; }

}  // namespace

// The entries refer to each other by name: the template to "image", that region to the task
// "read", and both sections to "pixels". Renaming one means renaming its references too.
std::string MakeTemplate(const TemplateParts& parts) {
  std::string localizationStages;
  if (!parts.localizationModes.empty()) {
    localizationStages =
        R"({"Stage": "LocalizeCandidateBarcodes", "LocalizationModes": [)" + parts.localizationModes + "]}";
  }
  const auto stageArray = [](const std::string& stages) {
    return stages.empty() ? "" : R"(, "StageArray": [)" + stages + "]";
  };

  std::string json = R"({"PixweaveTemplates": [{"Name": "test", "TargetROIDefNames": ["image"], "Timeout": )";
  json += std::to_string(parts.timeout) + "}],";
  json += R"("TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],)";
  json += R"("ImageParameterOptions": [{"Name": "pixels")" + stageArray(parts.imageStages) + "}],";
  json += R"("BarcodeReaderTaskSettingOptions": [{"Name": "read")" + AfterComma(parts.task);
  // The task refers to "formats" only when the caller gave members for it; the entry itself is
  // written in any case.
  if (!parts.specification.empty()) json += R"(, "BarcodeFormatSpecificationNameArray": ["formats"])";
  json += R"(, "SectionArray": [)";
  json +=
      R"({"Section": "BarcodeLocalization", "ImageParameterName": "pixels")" + stageArray(localizationStages) + "},";
  json +=
      R"({"Section": "BarcodeDecoding", "ImageParameterName": "pixels")" + stageArray(parts.decodingStages) + "}]}],";
  return json + R"("BarcodeFormatSpecificationOptions": [{"Name": "formats")" + AfterComma(parts.specification) + "}]}";
}

int LoadTemplate(qcr::CBarcodeReader& reader, std::string_view json) {
  // The temporary directory object lives until the end of this statement, which covers the whole
  // call that loads the file.
  return reader.InitRuntimeSettingsWithFile(TemporaryDirectory().Write("template.json", json).c_str());
}

std::string RangeFilter(const std::string& name, int min, int max) {
  // The name "X" with 1 and 5 gives "XRangeArray": [{"Min": 1, "Max": 5}].
  return '"' + name + R"(RangeArray": [{"Min": )" + std::to_string(min) + R"(, "Max": )" + std::to_string(max) + "}]";
}

int Decode(qcr::CBarcodeReader& reader, const QVMatrix& gray) {
  return reader.DecodeBuffer(gray.ptr(0), gray.GetCols(), gray.GetRows(), static_cast<int>(gray.GetWidthStep()),
                             IPF_GRAYSCALE);
}

Readings FetchReadings(qcr::CBarcodeReader& reader) {
  qcr::tagTextResultArray* results = nullptr;
  if (reader.GetAllTextResults(&results) != kOk) throw std::runtime_error("no results to fetch");
  Readings readings;
  for (int i = 0; i < results->count; ++i) {
    const qcr::TextResultRecord& record = *results->results[i];
    const qcr::LocalizationRecord& place = *record.localization;
    // Everything is copied out here, as the records are freed after the loop. The bytes are taken
    // by their count, so zero bytes among them survive.
    Reading reading{.format = record.format,
                    .text = record.text,
                    .bytes = {record.bytes, record.bytes + record.byteCount},
                    .angle = place.angle,
                    .moduleSize = place.moduleSize,
                    .confidence = place.confidence,
                    .page = place.pageNumber,
                    .orientation = Matrix3::FromValues(place.transform)};
    for (int k = 0; k < 4; ++k) reading.points[k] = {place.points[k].x, place.points[k].y};
    readings.push_back(std::move(reading));
  }
  qcr::CBarcodeReader::FreeTextResults(&results);
  return readings;
}

Readings Read(const QVMatrix& gray, const TemplateParts& parts) {
  qcr::CBarcodeReader reader;
  int status = LoadTemplate(reader, MakeTemplate(parts));
  // A refused template skips decoding, so the status thrown below is that of the first failure.
  if (status == kOk) status = Decode(reader, gray);
  if (status != kOk) throw std::runtime_error(QC_GetErrorString(status));
  return FetchReadings(reader);
}

std::vector<std::string> TextsOf(const Readings& readings) {
  std::vector<std::string> texts;
  for (const Reading& reading : readings) texts.push_back(reading.text);
  return texts;
}

}  // namespace quorvex::test
