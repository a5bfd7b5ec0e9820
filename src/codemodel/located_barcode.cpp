#include "codemodel/located_barcode.h"

#include <algorithm>
#include <string_view>

#include "codemodel/decoded_barcode.h"
#include "codemodel/work_modes.h"
#include "platform/core/format_groups.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

struct DisplayName {
  uint64_t formats;
  const char* text;
};

constexpr DisplayName kDisplayNames[] = {
    {BF_NULL, "No Barcode Format"},
    {BF_CODE_39, "CODE_39"},
    {BF_CODE_128, "CODE_128"},
    {BF_CODE_93, "CODE_93"},
    {BF_CODABAR, "CODABAR"},
    {BF_ITF, "ITF"},
    {BF_EAN_13, "EAN_13"},
    {BF_EAN_8, "EAN_8"},
    {BF_UPC_A, "UPC_A"},
    {BF_UPC_E, "UPC_E"},
    {BF_INDUSTRIAL_25, "INDUSTRIAL_25"},
    {BF_CODE_39_EXTENDED, "CODE_39_EXTENDED"},
    {BF_GS1_DATABAR_OMNIDIRECTIONAL, "GS1 Databar Omnidirectional"},
    {BF_GS1_DATABAR_TRUNCATED, "GS1 Databar Truncated"},
    {BF_GS1_DATABAR_STACKED, "GS1 Databar Stacked"},
    {BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, "GS1 Databar Stacked Omnidirectional"},
    {BF_GS1_DATABAR_EXPANDED, "GS1 Databar Expanded"},
    {BF_GS1_DATABAR_EXPANDED_STACKED, "GS1 Databar ExpandedStacked"},
    {BF_GS1_DATABAR_LIMITED, "GS1 Databar Limited"},
    {BF_GS1_DATABAR, "GS1 Databar"},
    {BF_PATCHCODE, "PatchCode"},
    {BF_MICRO_PDF417, "Micro PDF417"},
    {BF_MSI_CODE, "MSICode"},
    {BF_CODE_11, "CODE_11"},
    {BF_ONED, "OneD"},
    {BF_ONED | BF_GS1_DATABAR, "OneD,GS1 Databar"},
    {BF_TWO_DIGIT_ADD_ON, "TWO_DIGIT_ADD_ON"},
    {BF_FIVE_DIGIT_ADD_ON, "FIVE_DIGIT_ADD_ON"},
    {BF_CODE_32, "CODE_32"},
    {BF_PDF417, "PDF417"},
    {BF_QR_CODE, "QR_CODE"},
    {BF_DATAMATRIX, "DATAMATRIX"},
    {BF_AZTEC, "AZTEC"},
    {BF_MAXICODE, "Maxicode"},
    {BF_MICRO_QR, "Micro QR"},
    {BF_GS1_COMPOSITE, "GS1 Composite Code"},
    {BF_DEFAULT, "Default Barcode Format"},
    {BF_NONSTANDARD_BARCODE, "Nonstandard barcode"},
    {BF_DOTCODE, "DotCode"},
    {BF_PHARMACODE_ONE_TRACK, "PHARMACODE_ONE_TRACK"},
    {BF_PHARMACODE_TWO_TRACK, "PHARMACODE_TWO_TRACK"},
    {BF_PHARMACODE, "PHARMACODE"},
    {BF_MATRIX_25, "MATRIX_25"},
    {BF_USPSINTELLIGENTMAIL, "USPS Intelligent Mail"},
    {BF_POSTNET, "Postnet"},
    {BF_PLANET, "Planet"},
    {BF_AUSTRALIANPOST, "Australian Post"},
    {BF_RM4SCC, "Royal Mail 4-State Customer Barcode"},
    {BF_KIX, "KIX"},
    {BF_POSTALCODE, "Postal Code"},
    {BF_ALL, "All Supported Code"},
};

bool IsEanUpc(const DecodeBarcodeObject& barcode) { return barcode.GetFormat() & kEanUpcFormats; }
bool IsAddOn(const DecodeBarcodeObject& barcode) { return barcode.GetFormat() & kAddOnFormats; }
bool IsBareEanUpc(const DecodeBarcodeObject& barcode) {
  return IsEanUpc(barcode) && barcode.extendedResults.size() == 1;
}
bool IsEanUpcWithAddOn(const DecodeBarcodeObject& barcode) {
  return IsEanUpc(barcode) && barcode.extendedResults.size() > 1;
}

// Modules from the first bar to the last (ISO/IEC 15420).
int SymbolModules(uint64_t format) {
  if (format & BF_EAN_8) return 67;
  return format & BF_UPC_E ? 51 : 95;
}

float DistanceBetweenSides(const QV_Quad& quad) {
  return static_cast<float>(quad.GetEdge(1).GetMidPoint().DistanceTo(quad.GetEdge(3).GetMidPoint()));
}

// The standard leaves 7 to 12 modules between a symbol and its add-on. Digits read much farther out lie inside a
// five-digit add-on, or are not one at all.
bool LiesWhereItsAddOnCan(const DecodeBarcodeObject& host, const DecodeBarcodeObject& addOn) {
  constexpr float kMaxGapModules = 20;
  const QVPoint centre = addOn.CalcCentralPoint();
  const float fromSide =
      std::min(host.GetEdge(1).CalcAbsDistanceToPoint(centre), host.GetEdge(3).CalcAbsDistanceToPoint(centre));
  const float module = DistanceBetweenSides(host) / SymbolModules(host.GetFormat());
  return fromSide - DistanceBetweenSides(addOn) / 2 <= kMaxGapModules * module;
}

bool IsApartFrom(const DecodeBarcodeObject& host, const DecodeBarcodeObject& addOn) {
  return IsAddOn(addOn) && IsBareEanUpc(host) && !HoldsCentreOf(host, addOn);
}

// What a reading is to a bare EAN/UPC symbol read in the same place. An add-on that lies too far from the symbol is a
// misreading, a stray, and gives way to the symbol.
enum class AddOnFit { None, Attaches, Stray };

AddOnFit FitOfAddOn(const DecodeBarcodeObject& host, const DecodeBarcodeObject& addOn) {
  if (!IsApartFrom(host, addOn)) return AddOnFit::None;
  return LiesWhereItsAddOnCan(host, addOn) ? AddOnFit::Attaches : AddOnFit::Stray;
}

// The two were read in one area, so the add-on's own corners end the whole. Its readings become the whole, the main
// symbol and the add-on.
void JoinWithAddOn(DecodeBarcodeObject& host, const DecodeBarcodeObject& addOn) {
  using namespace intermediate_results;
  const auto hostPart = MakeRef<ExtendedDecodeBarcodeObject>(host, EBRT_PARTIAL_RESULT);
  const auto addOnPart = MakeRef<ExtendedDecodeBarcodeObject>(addOn, EBRT_PARTIAL_RESULT);
  const std::string text = host.data.text + '-' + addOn.data.text;
  const QV_Quad whole(host.GetVertex(0), addOn.GetVertex(1), addOn.GetVertex(2), host.GetVertex(3));
  host.InitWithFormat(host.GetSourceImageObject(), host.GetRegionImageInfo(), text, BytesOfTextWithAddOn(text), whole,
                      host.GetFormat(), host.GetModuleSize());
  host.extendedResults = {MakeRef<ExtendedDecodeBarcodeObject>(host, EBRT_STANDARD_RESULT), hostPart, addOnPart};
}

// Whether a bare reading gives the digits of the symbol that a reading with its add-on holds; either may be the
// UPC-A form of the other.
bool IsMainSymbolOf(const DecodeBarcodeObject& bare, const DecodeBarcodeObject& whole) {
  const std::string_view digits = whole.MainSymbolText();
  const std::string_view other = bare.data.text;
  const auto dropsZero = [](std::string_view longer, std::string_view shorter) {
    return longer.size() == shorter.size() + 1 && longer.front() == '0' && longer.substr(1) == shorter;
  };
  return digits == other || dropsZero(digits, other) || dropsZero(other, digits);
}

// Whether the candidate reads two add-on digits beside the symbol where the stored reading found five. Rows that
// leave a five-digit add-on's bars after its second digit see a quiet zone there, and one pair in four passes the
// two-digit check; the rows that read five digits saw bars that two digits do not have.
bool CutsFiveDigitAddOnShort(const DecodeBarcodeObject& candidate, const DecodeBarcodeObject& stored) {
  return candidate.AddOnText().size() == 2 && stored.AddOnText().size() == 5 &&
         candidate.MainSymbolText() == stored.MainSymbolText();
}

// The characters of a symbol itself: an EAN/UPC text may end in a dash and the digits of an add-on.
std::string_view SymbolCharacters(uint64_t format, std::string_view text) {
  return format & kEanUpcFormats ? HostDigitsOf(text) : text;
}

// A composite is reported as sure whatever its linear part was read with. A surer reading of that symbol with other
// characters shows the part to be the misreading; one that only finds or misses an add-on does not.
bool BeliesLinearPart(const DecodeBarcodeObject& reading, const DecodeBarcodeObject& composite) {
  constexpr size_t kCompositeReadings = 3;  // the whole, the two-dimensional part and the linear one, last
  if (composite.GetFormat() != BF_GS1_COMPOSITE || composite.extendedResults.size() < kCompositeReadings) return false;
  const auto& linear = composite.extendedResults.back()->data;
  return reading.GetFormat() == linear.format &&
         SymbolCharacters(linear.format, reading.data.text) != SymbolCharacters(linear.format, linear.text) &&
         reading.GetConfidence() > linear.confidence;
}

bool Supersedes(const DecodeBarcodeObject& candidate, const DecodeBarcodeObject& stored) {
  // Whichever of the two came first.
  if (BeliesLinearPart(stored, candidate)) return false;
  if (BeliesLinearPart(candidate, stored)) return true;
  const bool moreConfident = candidate.GetConfidence() > stored.GetConfidence();
  // A reading with its add-on stays before a bare reading of its symbol, but not before a surer one of other digits:
  // one of the two has misread the symbol, and the add-on does not make the less sure one right.
  if (IsEanUpcWithAddOn(stored)) {
    if (IsEanUpcWithAddOn(candidate)) return moreConfident && !CutsFiveDigitAddOnShort(candidate, stored);
    return moreConfident && IsBareEanUpc(candidate) && !IsMainSymbolOf(candidate, stored);
  }
  // Almost any bars read as a pharmacode, so every other reading is worth more.
  const bool replacesPharmacode = (stored.GetFormat() & BF_PHARMACODE) && !(candidate.GetFormat() & BF_PHARMACODE);
  // A joined reading replaces a bare one of its symbol; of other digits, less sure, it is the misreading, whichever
  // of the two came first.
  return moreConfident || (candidate.GetFormat() & BF_GS1_COMPOSITE) || replacesPharmacode ||
         (IsBareEanUpc(stored) && IsEanUpcWithAddOn(candidate) && IsMainSymbolOf(stored, candidate));
}

}  // namespace

LocalizedBarcodeObject::LocalizedBarcodeObject() = default;
LocalizedBarcodeObject::~LocalizedBarcodeObject() = default;

LocalizedBarcodeObject::LocalizedBarcodeObject(const QCR_CodeArea& area, uint64_t formatsToFind,
                                               QVRef<QVRegionImageInfo> regionImage, GrayscaleTransformationMode mode)
    : RegionElement(area),
      LocatedBarcodeOrigin{.wantedFormats = formatsToFind, .grayscaleMode = mode},
      m_possibleFormats(GetFormatsOfFamilies(area.format)) {
  InitQVRegionObject(std::move(regionImage), area);
}

LocalizedBarcodeObject::LocalizedBarcodeObject(QVRef<QVSourceImageObject> source, uint64_t formatsToFind,
                                               const QCR_CodeArea& area, const Matrix3& transform,
                                               GrayscaleTransformationMode mode, QVRef<QVRegionImageInfo> regionImage)
    : LocalizedBarcodeObject(*area.CreateTransformed(transform.Inverted()), formatsToFind, std::move(regionImage),
                             mode) {
  SetSourceImageObject(std::move(source));
  m_transform = transform;
}

namespace {

// Decode threads write the area under its lock, so a copy made while they work takes it under that lock too.
QCR_CodeArea CopyAreaOf(const LocalizedBarcodeObject& barcode) {
  const std::lock_guard lock(barcode.GetMutex());
  return barcode.Area();
}

}  // namespace

LocalizedBarcodeObject::LocalizedBarcodeObject(const LocalizedBarcodeObject& other)
    : RegionElement(CopyAreaOf(other)),
      LocatedBarcodeOrigin(other),
      m_transform(other.m_transform),
      m_possibleFormats(other.m_possibleFormats),
      m_cachedConfidence(other.m_cachedConfidence.load()) {
  // Decoding reads these from the copies that its attempts work on, so they are carried over too.
  deblurModels = other.deblurModels;
  {
    const std::lock_guard lock(other.GetMutex());
    rejudgedCrop = other.rejudgedCrop;
  }
  m_decodedFlag->decoded = other.IsDecoded();
}

CRegionObjectElement* LocalizedBarcodeObject::Clone() const { return MakeRef<LocalizedBarcodeObject>(*this)->Retain(); }

const char* LocalizedBarcodeObject::GetPossibleFormatsString() const {
  const auto* name = std::ranges::find(kDisplayNames, m_possibleFormats, &DisplayName::formats);
  return name == std::end(kDisplayNames) ? "Unknown" : name->text;
}

int LocalizedBarcodeObject::GetConfidence() const {
  if (m_cachedConfidence >= 0) return m_cachedConfidence;
  BarcodeFormatContainer possible;
  possible.SetFamiliesByFormats(m_possibleFormats);
  int sum = 0;
  int count = 0;
  for (FormatFamily one = family::kOneD; one <= family::kDotCode; one <<= 1) {
    if (!possible.Has(one)) continue;
    sum += format.Confidence(one);
    ++count;
  }
  return m_cachedConfidence = count > 0 ? sum / count : 0;
}

void LocalizedBarcodeObject::SetPossibleFormats(uint64_t formats) {
  m_possibleFormats = formats;
  format.SetFamiliesByFormats(formats);
}

int LocalizedBarcodeObject::SetLocation(const CQuadrilateral& location) {
  const QuadPoints before = GetVertices();
  const int status = SetLocationWithQuadrilateral(location);
  if (status == 0) {
    skipMarks.clear();
    // Scan runs and the cut-out taken at the old place would describe another part of the image.
    ForgetOldPlaceIfMoved(before);
  }
  return status;
}

void LocalizedBarcodeObject::ForgetOldPlaceIfMoved(const QuadPoints& before) {
  if (GetVertices() == before) return;
  DropScanReadingsIfMoved(before);
  rejudgedCrop.reset();
}

// The identity is a number worked out when asked for, not a stored text; it mixes the region's (image and corners)
// with the family word. Regions are never identified by their image alone here, so that case is not kept.
uint64_t LocalizedBarcodeObject::GetRegionHashId() const {
  return CombineHash(QCR_CodeArea::GetRegionHashId(), format.families);
}

QVRef<QCR_CodeArea> LocalizedBarcodeObject::GetTransformedCodeArea() const {
  const std::lock_guard lock(m_areaLock);
  return m_transform ? CreateTransformed(*m_transform) : Area().Clone();
}

bool LocalizedBarcodeObject::IsDecodingPending() const {
  return !IsCompletedBeforeCertainWorkMode(work_mode::kDnnDeblur) && !(IsNoWorkModeInProgress() && IsDecoded());
}

void LocalizedBarcodeObject::SetDecodeResult(QVRef<DecodeBarcodeObject> result) {
  // This guard is ours: an empty result has nothing to keep or join, and would only be dereferenced below.
  if (!result) return;
  const std::lock_guard lock(m_resultLock);
  if (m_decodeResult) {
    switch (FitOfAddOn(*m_decodeResult, *result)) {
      case AddOnFit::Attaches:
        return JoinWithAddOn(*m_decodeResult, *result);
      case AddOnFit::Stray:
        return;
      case AddOnFit::None:
        break;
    }
    // The stored reading may be the add-on of the new one: it then joins it, or as a stray gives way to it.
    const AddOnFit storedFit = FitOfAddOn(*result, *m_decodeResult);
    if (storedFit == AddOnFit::Attaches) {
      JoinWithAddOn(*result, *m_decodeResult);
    } else if (storedFit == AddOnFit::None && !Supersedes(*result, *m_decodeResult)) {
      return;
    }
  }
  m_decodeResult = std::move(result);
}

QVRef<DecodeBarcodeObject> LocalizedBarcodeObject::GetDecodeResult() const {
  const std::lock_guard lock(m_resultLock);
  return m_decodeResult;
}

void LocalizedBarcodeObject::MergeAttemptResult(const QCR_CodeArea& attemptArea, bool takeFormatEntries) {
  const std::lock_guard lock(m_areaLock);
  if (attemptArea.scanRows.score > scanRows.score) scanRows = attemptArea.scanRows;
  attemptState = attemptArea.attemptState;
  bestScore = attemptArea.bestScore;
  lockedFormats = attemptArea.lockedFormats;
  if (takeFormatEntries) possibleFormatEntries = attemptArea.possibleFormatEntries;
  // Taking the attempt's lists adds what it found, since every mode's area starts from these. Where several threads
  // work on one barcode, the attempt that merges last brings only its own finds beside those it started from: the
  // lists are hints for deep analysis, their only reader, which runs once; no result is lost with them. Deep analysis
  // hands its lists back too, rather than being left out: nothing reads them after it.
  undecodedDataMatrixSizes = attemptArea.undecodedDataMatrixSizes;
  undecodedPdf417Infos = attemptArea.undecodedPdf417Infos;
}

bool LocalizedBarcodeObject::GetAttemptFlag() const {
  const std::lock_guard lock(m_areaLock);
  return attemptState.skipMainDecode;
}

void LocalizedBarcodeObject::InitDeblurModeGroups() {
  // The binarising modes and deep analysis, then smoothing, sharpening, and sharpening with smoothing.
  constexpr auto bit = [](DeblurMode mode) { return static_cast<uint32_t>(mode); };
  constexpr uint32_t kGroupMasks[] = {
      bit(DM_DIRECT_BINARIZATION) | bit(DM_THRESHOLD_BINARIZATION) | bit(DM_MORPHING) | bit(DM_DEEP_ANALYSIS),
      bit(DM_SMOOTHING), bit(DM_SHARPENING), bit(DM_SHARPENING_SMOOTHING)};
  const std::lock_guard lock(m_groupLock);
  if (!m_deblurModeGroups.empty()) return;
  for (uint32_t mask : kGroupMasks) m_deblurModeGroups.push_back({.modeMask = mask});
}

bool LocalizedBarcodeObject::IsEanUpcLikely() const {
  const std::lock_guard lock(m_groupLock);
  return std::ranges::any_of(m_deblurModeGroups,
                             [](const DeblurModeGroup& group) { return group.tried && group.result == 1; });
}

bool LocalizedBarcodeObject::ClaimEanUpcProbe(DeblurMode mode) {
  const std::lock_guard lock(m_groupLock);
  const auto group = std::ranges::find_if(m_deblurModeGroups, [mode](const DeblurModeGroup& candidate) {
    return candidate.modeMask & static_cast<uint32_t>(mode);
  });
  if (group == m_deblurModeGroups.end() || group->tried) return false;
  // The area was located before, and probing it there found EAN or UPC hypotheses none of which read. Nothing to
  // probe there (-1) does not stop a probe here.
  if (repeatStatus != RepeatStatus::First && score == 0) return false;
  const DeblurModeGroup& first = m_deblurModeGroups.front();
  if (first.tried && first.result == 0) return false;
  group->tried = true;
  return true;
}

void LocalizedBarcodeObject::SetEanUpcProbeResult(DeblurMode mode, int result) {
  const std::lock_guard lock(m_groupLock);
  const auto group = std::ranges::find_if(m_deblurModeGroups, [mode](const DeblurModeGroup& candidate) {
    return candidate.modeMask & static_cast<uint32_t>(mode);
  });
  if (group != m_deblurModeGroups.end()) group->result = result;
}

int LocalizedBarcodeObject::FirstGroupProbeResult() const {
  const std::lock_guard lock(m_groupLock);
  return m_deblurModeGroups.empty() ? -1 : m_deblurModeGroups.front().result;
}

}  // namespace quorvex::qcr
