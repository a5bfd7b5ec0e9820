#include "results/duplicate_results.h"

#include <algorithm>
#include <map>

#include "codec/symbol_constants.h"
#include "codemodel/geometry.h"
#include "platform/core/log.h"
#include "results/pair_pass.h"

namespace quorvex::qcr {
namespace {

using Barcode = DecodeBarcodeObject;
using enum PairOutcome;

// The whole, the main symbol and the add-on.
constexpr size_t kReadingsWithAddOn = 3;

bool CoversAnyVertex(const QV_Quad& quad, const QV_Quad& other) {
  return std::ranges::any_of(other.GetVertices(), [&quad](QVPoint vertex) {
    return quad.CalcPointPositionRelation(vertex) != QuadRelation::Outside;
  });
}

bool QuadsOverlap(const QV_Quad& a, const QV_Quad& b) {
  if (CoversAnyVertex(a, b) || CoversAnyVertex(b, a)) return true;
  QVPoint crossing;
  for (const auto& edge : a.GetEdges()) {
    for (const auto& other : b.GetEdges()) {
      if (GetLineSegmentsIntersection(edge, other, crossing) == SegmentCrossing::OnBoth) return true;
    }
  }
  return false;
}

bool IsQuadDuplicated(const QV_Quad& a, const QV_Quad& b) {
  const auto sizeOf = [](const QV_Quad& quad) {
    return MathUtils::trunc(quad.GetVertex(1).DistanceTo(quad.GetVertex(2)) *
                            quad.GetVertex(0).DistanceTo(quad.GetVertex(1)));
  };
  const bool isASmaller = sizeOf(a) < sizeOf(b);
  const QuadPoints& smaller = (isASmaller ? a : b).GetVertices();
  const QV_Quad& larger = isASmaller ? b : a;
  const auto isOutside = [&larger](QVPoint p) { return larger.CalcPointPositionRelation(p) == QuadRelation::Outside; };
  const QVPoint centre = (smaller[0] + smaller[1] + smaller[2] + smaller[3]) / 4;
  return std::ranges::none_of(smaller, isOutside) || larger.CalcPointPositionRelation(centre) == QuadRelation::Inside;
}

void RemoveSameTextOverlaps(DecodedBarcodeList& results) {
  RemoveByPairs(results, [](const Barcode& a, const Barcode& b) {
    if (a.data.text != b.data.text || !QuadsOverlap(a, b)) return KeepBoth;
    return a.GetConfidence() < b.GetConfidence() ? RemoveFirst : RemoveSecond;
  });
}

// The lookup always gives a specification, so no result here goes without a cap or a minimum confidence: the default
// ones, added when the task's are resolved, cover the formats its named ones leave, a task that resolved none gets a
// fresh one (no cap, minimum 30), and only where a template narrowed the defaults does the last one stand in.
void CapCountPerFormat(DecodedBarcodeList& results, const QCR_BarcodeReaderTaskSetting& setting) {
  std::map<uint64_t, int> countByFormat;
  std::erase_if(results, [&](const QVRef<Barcode>& barcode) {
    const int cap = setting.FindFormatSpecification(barcode->GetFormat())->expectedBarcodesCount;
    // A cap below 1 counts as 1; templates refuse such a count anyway.
    return cap != 0 && ++countByFormat[barcode->GetFormat()] > std::max(cap, 1);
  });
}

// Where the main symbol should be: a five-digit add-on's width to the left.
QVPoint PointInHost(const Barcode& addOn) {
  double width = addOn.GetEdge(1).GetMidPoint().DistanceTo(addOn.GetEdge(3).GetMidPoint());
  if (addOn.data.text.size() == 2) width *= 2;
  return addOn.GetEdge(3).Translated(Direction::Left, MathUtils::trunc(width)).GetMidPoint();
}

bool CanTakeAddOn(const Barcode& host, const Barcode& addOn) {
  if (!(host.GetFormat() & kEanUpcFormats)) return false;
  // Two digits are easily read out of five, so a surer add-on may replace them.
  const auto& readings = host.extendedResults;
  const bool isReplaceable = readings.size() >= kReadingsWithAddOn && readings[2]->GetFormat() == BF_TWO_DIGIT_ADD_ON &&
                             host.GetConfidence() < addOn.GetConfidence();
  if (readings.size() >= 2 && !isReplaceable) return false;
  // A host text with a dash carries an add-on already, an empty one included.
  const bool hasItAlready = host.data.text.find('-') != std::string::npos && host.AddOnText() == addOn.data.text;
  return !hasItAlready && host.CalcPointPositionRelation(PointInHost(addOn)) == QuadRelation::Inside;
}

// Takes the add-ons out of the list, and gives those that found no main symbol.
// The add-ons are taken out first and each looks for its host in list order: no host is an add-on, so this finds
// the same hosts and makes the same texts as one walk over the list would.
DecodedBarcodeList AttachAddOns(DecodedBarcodeList& results) {
  const auto addOns = std::ranges::stable_partition(
      results, [](const QVRef<Barcode>& barcode) { return !IsLoneAddOn(barcode->GetFormat(), barcode->data.text); });
  DecodedBarcodeList waiting(addOns.begin(), addOns.end());
  results.erase(addOns.begin(), addOns.end());

  std::erase_if(waiting, [&results](const QVRef<Barcode>& addOn) {
    const auto host = std::ranges::find_if(results, [&](const auto& result) { return CanTakeAddOn(*result, *addOn); });
    if (host != results.end()) (*host)->AttachAddOn(*addOn);
    return host != results.end();
  });
  return waiting;
}

// A reading of the host's digits alone is a leftover only where it lies on the host: elsewhere in the picture it is
// another symbol that happens to carry the same digits, as the first pass holds for two equal texts apart. A host
// with the three readings of a join but no add-on text keeps itself.
bool IsBareReadingOf(const Barcode& bare, const Barcode& host) {
  return (host.GetFormat() & kEanUpcFormats) && host.extendedResults.size() == kReadingsWithAddOn &&
         !host.AddOnText().empty() && bare.data.text == host.MainSymbolText() && QuadsOverlap(bare, host);
}

void RemoveReadingsWithoutTheirAddOn(DecodedBarcodeList& results) {
  RemoveByPairs(results, [](const Barcode& a, const Barcode& b) {
    return IsBareReadingOf(b, a) ? RemoveSecond : IsBareReadingOf(a, b) ? RemoveFirst : KeepBoth;
  });
}

// Almost any bars read as some pharmacode, so it gives way to a believable reading of a stricter format.
bool Outranks(const Barcode& winner, const Barcode& loser, const QCR_BarcodeReaderTaskSetting& setting) {
  const uint64_t won = winner.GetFormat();
  const uint64_t lost = loser.GetFormat();
  const bool isStricter = ((lost & BF_PHARMACODE) && !(won & BF_PHARMACODE)) ||
                          ((lost & BF_PHARMACODE_ONE_TRACK) && (won & BF_PHARMACODE_TWO_TRACK)) ||
                          ((lost & kEanUpcFormats) && (won & kAddOnFormats));
  return isStricter && winner.GetConfidence() >= setting.FindFormatSpecification(won)->minResultConfidence;
}

PairOutcome JudgeSamePlace(const Barcode& a, const Barcode& b, const QCR_BarcodeReaderTaskSetting& setting) {
  const bool isAPatch = a.GetFormat() == BF_PATCHCODE;
  if (isAPatch != (b.GetFormat() == BF_PATCHCODE)) {
    if (a.GetVertex(0) == QVPoint() || b.GetVertex(0) == QVPoint() || !QuadsOverlap(a, b)) return KeepBoth;
    QVLog::WriteTextLog(9, "patchcode result overlapped with other barcode, remove patchcode");
    return isAPatch ? RemoveFirst : RemoveSecond;
  }
  if (!IsQuadDuplicated(a, b)) return KeepBoth;
  QVLog::WriteTextLog(9, "decode result postions duplicated");
  if (a.GetFormat() == BF_GS1_COMPOSITE) return RemoveSecond;
  // For one pair at most one direction of one ranking rule can hold, so asking whether the second outranks the first
  // before the converse keeps the order of the rules.
  if (b.GetFormat() == BF_GS1_COMPOSITE || isAPatch || Outranks(b, a, setting)) return RemoveFirst;
  if (Outranks(a, b, setting)) return RemoveSecond;
  return a.readCount + a.GetConfidence() <= b.readCount + b.GetConfidence() ? RemoveFirst : RemoveSecond;
}

}  // namespace

void RemoveDuplicateResults(DecodedBarcodeList& results, const QCR_BarcodeReaderTaskSetting& setting) {
  RemoveSameTextOverlaps(results);
  CapCountPerFormat(results, setting);
  // Add-ons that found no main symbol stay for a later call: the stop check writes this list back into the section's
  // results, and an add-on read before its symbol would be lost. The task drops those still alone at the end.
  const DecodedBarcodeList waitingAddOns = AttachAddOns(results);
  RemoveReadingsWithoutTheirAddOn(results);
  RemoveByPairs(results, [&setting](const Barcode& a, const Barcode& b) { return JudgeSamePlace(a, b, setting); });
  results.insert(results.end(), waitingAddOns.begin(), waitingAddOns.end());
}

}  // namespace quorvex::qcr
