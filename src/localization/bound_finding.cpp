#include "localization/bound_finding.h"

#include <algorithm>

#include "bounds/quad_measures.h"
#include "localization/composite_band.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

enum class Partition { Dropped, Kept, Doubtful };

Partition JudgeStatisticsArea(const QCR_CodeArea& area) {
  constexpr float kMinEdgeSum = 20;
  constexpr float kMaxSliverRatio = 15;
  const auto [shorter, longer] = std::minmax({EdgePairLength(area, 0), EdgePairLength(area, 1)});
  if (area.format.Has(family::kDataMatrix) && shorter < kMinEdgeSum && longer > kMaxSliverRatio * shorter) {
    return Partition::Dropped;
  }
  const bool isDoubtful = area.format.Is(family::kOneD) && area.oneD.similarity == LineSimilarity::Weak;
  return isDoubtful ? Partition::Doubtful : Partition::Kept;
}

// Bars whose parallel cuts are only weakly alike, or DataBar without sure finder rows, are often something else.
bool IsDoubtfulLinearArea(const QCR_CodeArea& area) {
  const bool isWeak = area.oneD.similarity == LineSimilarity::Weak;
  switch (area.format.families) {
    case family::kOneD:
    case family::kOneD | family::kMicroPdf417:
      return isWeak;
    case family::kDataBar:
      return !area.scanRows.confirmed && !area.scanRows.stacked;
    case family::kOneD | family::kDataBar:
      return isWeak && !area.scanRows.confirmed;
    default:
      return false;
  }
}

Partition PartitionBarcodeZone(DP_BarcodeLocaterBase& locater, QCR_CodeArea& area) {
  FunctionLog log(5, "PartitionBarcodeZone");
  const bool isFromStatistics = area.localizationMode == LM_STATISTICS;
  if (area.format.Has(family::kPostal) && !isFromStatistics) return Partition::Doubtful;
  BoundOutcome outcome = BoundOutcome::Broken;
  if (!locater.DetectCodeBound(area, outcome)) return Partition::Dropped;
  if (isFromStatistics) return JudgeStatisticsArea(area);
  return area.localizationMode != LM_SCAN_DIRECTLY && IsDoubtfulLinearArea(area) ? Partition::Doubtful
                                                                                 : Partition::Kept;
}

// The found list holds clones, so growing one leaves the kept area as it was.
QVRef<QCR_CodeArea> EnlargedCopy(const QCR_CodeArea& area) {
  constexpr float kShareOfShorterSide = 0.25f;
  constexpr int kMaxMargin = 10;
  const float shorterSide = std::min(EdgePairLength(area, 0), EdgePairLength(area, 1)) / 2;
  auto copy = area.Clone();
  copy->ExpandQuad(std::min(MathUtils::trunc(shorterSide * kShareOfShorterSide), kMaxMargin));
  return copy;
}

bool AreNestedDataMatrixAreas(const QCR_CodeArea& a, const QCR_CodeArea& b) {
  return a.format.Is(family::kDataMatrix) && b.format.Is(family::kDataMatrix) && a.inverted == b.inverted &&
         (IsAreaInsideArea(a, b) || IsAreaInsideArea(b, a));
}

// No MicroPDF417 symbol is as many codewords wide.
bool IsTooWideForMicroPdf417(const QVRef<QCR_CodeArea>& area) {
  constexpr float kTooManyCodewords = 8;
  const float codewordWidth = area->pdf417.maxCodewordWidth;
  const float width = std::min(area->GetEdge(0).GetRealLength(), area->GetEdge(2).GetRealLength());
  // Compared as a product rather than as width over codeword width: a codeword estimate of 0 then counts any width
  // as too wide, an edge of no length included, which holds no symbol either.
  return area->format.Has(family::kMicroPdf417) && codewordWidth >= 0 && width >= kTooManyCodewords * codewordWidth;
}

// One run over a list of suspects.
class BoundFinder {
 public:
  BoundFinder(DP_BarcodeLocaterBase& locater, const Matrix3& fromSection, const BoundFindingLists& lists)
      : m_locater(locater),
        m_toSection(fromSection.Inverted()),
        m_doubtful(lists.doubtful),
        m_deferred(lists.deferred ? *lists.deferred : m_ownDeferred),
        m_found(lists.found ? *lists.found : m_ownFound),
        m_localizationModels(lists.localizationModels) {}

  CodeAreaList Run(const CodeAreaList& suspects) {
    QVLog::WriteTextLog(9, "linesSuspectedLocInfoSet size %d", static_cast<int>(suspects.size()));
    for (const auto& area : suspects) {
      // Running out of time ends the search for bounds but not the clean-up of what it kept; a stop ends everything.
      if (IsOutOfTime()) break;
      if (m_locater.IsStopRequested()) {
        m_stopped = true;
        return std::move(m_kept);
      }
      if (!Examine(area)) continue;
      m_found.push_back(EnlargedCopy(*area));
      m_keptSuspects.push_back(area);
      m_kept.push_back(area);
    }
    for (const auto& area : m_ownDeferred) {
      if (IsOutOfTime()) break;
      if (Bound(area)) m_kept.push_back(area);
    }
    RemoveDuplicates();
    RemoveFirstTooWideForMicroPdf417();
    CheckWithLocalizationModels();
    return std::move(m_kept);
  }

  // True when a stop request cut the run short.
  bool Stopped() const { return m_stopped; }

 private:
  bool IsOutOfTime() const { return m_locater.GetDecoder().GetSourceImageObject()->IsCheckPointNeedExit(); }

  // True when the suspect is to be kept.
  bool Examine(const QVRef<QCR_CodeArea>& area) {
    // The context always holds size limits, so there is no default to make. They are shared, not copied: nothing
    // here writes through them.
    if (!area->sizeSettings) area->sizeSettings = m_locater.GetDecoder().sizeSettings;
    LogCodeArea(9, "one linesSuspectedLocInfoSet", *area);
    if (area->boundsSettled) return true;
    if (!m_locater.TryReuseDecodedResults(QV_Quad(m_toSection.Map(area->GetVertices())))) return false;

    bool isInside = IsInsideFoundCode(area);
    QVLog::WriteTextLog(9, "suspectedAreaIsInsideCode %d, FoundBoundaryRestrictedArea size %d", isInside,
                        static_cast<int>(m_found.size()));
    isInside = isInside || IsInsideDoubtfulCode(*area);
    QVLog::WriteTextLog(9, "suspectedAreaIsInsideCode2 %d", isInside);
    if (isInside) return false;

    const bool isKept = Bound(area);
    if (auto composite = SearchCompositeByProbeLines(m_locater, *area)) m_kept.push_back(std::move(composite));
    return isKept;
  }

  bool Bound(const QVRef<QCR_CodeArea>& area) {
    const Partition partition = PartitionBarcodeZone(m_locater, *area);
    if (partition == Partition::Doubtful) m_doubtful.push_back(area);
    return partition == Partition::Kept;
  }

  // Defers the area when it may yet be a symbol of its own.
  bool IsInsideFoundCode(const QVRef<QCR_CodeArea>& area) {
    constexpr int kSureDataMatrixConfidence = 80;
    for (const auto& code : m_found) {
      const bool isInside = IsAreaInsideArea(*area, *code) ||
                            (area->localizationMode == LM_SCAN_DIRECTLY &&
                             code->CalcPointPositionRelation(area->CalcCentralPoint()) == QuadRelation::Inside);
      if (!isInside) continue;
      const bool sharesFamily = area->format.Has(code->format.families);
      const bool isDataMatrixPair = sharesFamily && area->format.Is(family::kDataMatrix);
      if (isDataMatrixPair && code->format.Confidence(family::kDataMatrix) < kSureDataMatrixConfidence) continue;
      // Kept beyond the families rule: a suspect that may be PDF417 or MicroPDF417 shares a family with a PDF417 code
      // around it and would be dropped as that symbol. It is deferred instead, because the row address bars of a low
      // MicroPDF417 symbol can pass for the start of a PDF417 symbol; bounded on its own, such a symbol is then read.
      const bool mayBeMicroPdf417 = area->format.Has(family::kMicroPdf417) && code->format.Is(family::kPdf417);
      // A deferred area goes to the caller's list at once, not when the loop is over: the two differ only after a
      // stop, and a caller then bounds none of them.
      if (isDataMatrixPair || mayBeMicroPdf417 || !sharesFamily) m_deferred.push_back(area);
      return true;
    }
    return false;
  }

  bool IsInsideDoubtfulCode(const QCR_CodeArea& area) const {
    return std::ranges::any_of(m_doubtful, [&](const auto& code) {
      const bool isInside = IsAreaInsideArea(area, *code);
      QVLog::WriteTextLog(9, "lowConfCodeArea suspectedAreaIsInsideCode %d, lowConfCodeArea size %d", isInside,
                          static_cast<int>(m_doubtful.size()));
      return isInside && area.format.Is(code->format.families);
    });
  }

  void Remove(size_t suspect) {
    std::erase(m_kept, m_keptSuspects[suspect]);
    m_keptSuspects.erase(m_keptSuspects.begin() + suspect);
  }

  void RemoveFirstTooWideForMicroPdf417() {
    for (size_t i = 0; i < m_keptSuspects.size() && !IsOutOfTime(); ++i) {
      if (IsTooWideForMicroPdf417(m_keptSuspects[i])) {
        Remove(i);
        return;
      }
    }
  }

  // The time is asked once for each area rather than for each pair: comparing an area with the later ones does no
  // image work, so a pass over them is short.
  void RemoveDuplicates() {
    constexpr int kVertexTolerance = 3;
    for (size_t i = 0; i < m_keptSuspects.size() && !IsOutOfTime(); ++i) {
      for (size_t j = i + 1; j < m_keptSuspects.size();) {
        const QCR_CodeArea& a = *m_keptSuspects[i];
        const QCR_CodeArea& b = *m_keptSuspects[j];
        if (IsCodeAreaVerticesMatched(a, b, kVertexTolerance)) {
          Remove(j);
        } else if (!AreNestedDataMatrixAreas(a, b)) {
          ++j;
        } else if (a.format.Confidence(family::kDataMatrix) >= b.format.Confidence(family::kDataMatrix)) {
          Remove(j);
        } else {
          Remove(i);
          j = i + 1;
        }
      }
    }
  }

  // Doubtful DataMatrix areas, and all doubtful linear ones, are asked of the task's localization models where the
  // mode's own models serve those formats; an area they reject is dropped.
  void CheckWithLocalizationModels() {
    const QCR_DnnModel* models = m_locater.GetDecoder().dnnModel.get();
    if (!models || !m_localizationModels || IsOutOfTime()) return;
    const auto serves = [&](uint64_t formats) {
      return std::ranges::any_of(*m_localizationModels,
                                 [&](const auto& model) { return (model->GetBarcodeFormats() & formats) != 0; });
    };
    const bool hasDataMatrix = serves(BF_DATAMATRIX);
    const bool hasLinear = serves(BF_ONED);
    if (hasDataMatrix && (!CheckList(*models, m_kept, true) || !CheckList(*models, m_doubtful, true))) return;
    if (hasLinear) CheckList(*models, m_doubtful, false);
  }

  // False when time ran out.
  bool CheckList(const QCR_DnnModel& models, CodeAreaList& areas, bool dataMatrixOnly) {
    for (auto it = areas.begin(); it != areas.end();) {
      if (IsOutOfTime()) return false;
      QCR_CodeArea& area = **it;
      if (dataMatrixOnly && !IsDoubtfulDataMatrixArea(area)) {
        ++it;
        continue;
      }
      JudgeByModel(models, area);
      // Filed for every run on the image, with no task, target or result unit beside it: nothing looks those up.
      m_locater.GetDecoder().GetPhaseCache().AddCheckedArea(*it);
      it = area.neuralVerdict == NeuralVerdict::Rejected ? areas.erase(it) : it + 1;
    }
    return true;
  }

  static bool IsDoubtfulDataMatrixArea(const QCR_CodeArea& area) {
    constexpr int kSureConfidence = 90;
    constexpr float kMaxLooseEdgeShare = 2.0f;
    constexpr float kMinSideModules = 10.0f;
    if (!area.format.Is(family::kDataMatrix) || area.format.Confidence(family::kDataMatrix) >= kSureConfidence)
      return false;
    const auto isGood = [](const EdgeBound& bound) { return bound.good; };
    if (std::ranges::any_of(area.edgeBounds, [&](const EdgeBound& bound) {
          return isGood(bound) && bound.confidence < kMaxLooseEdgeShare;
        }))
      return true;
    if (std::ranges::count_if(area.edgeBounds, isGood) < 2) return true;
    float shortest = 999999.0f;
    for (const QV_LineSegmentEnhanced& edge : area.GetEdges()) shortest = std::min(shortest, edge.GetRealLength());
    return shortest < kMinSideModules * area.moduleSize;
  }

  // The verdict of an area judged before at the same place, or else the model's.
  void JudgeByModel(const QCR_DnnModel& models, QCR_CodeArea& area) {
    constexpr float kToleranceModules = 3.0f;
    constexpr float kMinTolerance = 10.0f;
    const int tolerance = static_cast<int>(std::max(kToleranceModules * area.moduleSize, kMinTolerance));
    for (const auto& checked : RegionsAs<QCR_CodeArea>(m_locater.GetDecoder().GetPhaseCache().GetCheckedAreas())) {
      if (IsCodeAreaVerticesMatched(area, *checked, tolerance)) {
        area.neuralVerdict = checked->neuralVerdict;
        break;
      }
      const bool overlaps = checked->CalcPointPositionRelation(area.CalcCentralPoint()) == QuadRelation::Inside ||
                            area.CalcPointPositionRelation(checked->CalcCentralPoint()) == QuadRelation::Inside;
      if (overlaps) {
        area.neuralVerdict =
            checked->neuralVerdict == NeuralVerdict::Rejected ? NeuralVerdict::None : checked->neuralVerdict;
      }
    }
    if (area.neuralVerdict != NeuralVerdict::None) return;
    if (models.FilterCodeArea(m_locater.GetGrayscaleImage(), area)) {
      area.neuralVerdict = NeuralVerdict::Confirmed;
    } else {
      area.neuralVerdict =
          area.oneD.similarity == LineSimilarity::Strong ? NeuralVerdict::AcceptedUnconfirmed : NeuralVerdict::Rejected;
    }
  }

  DP_BarcodeLocaterBase& m_locater;
  const Matrix3 m_toSection;
  CodeAreaList m_ownDeferred;
  CodeAreaList m_ownFound;
  CodeAreaList& m_doubtful;
  CodeAreaList& m_deferred;
  CodeAreaList& m_found;
  CodeAreaList m_kept;
  CodeAreaList m_keptSuspects;  // The kept areas less the deferred and the composite ones.
  const std::vector<QVRef<QCR_LocalizationModelWrapper>>* m_localizationModels;
  bool m_stopped = false;
};

}  // namespace

bool IsAreaInsideArea(const QV_Quad& inner, const QV_Quad& outer) {
  return inner.GetArea() <= outer.GetArea() && std::ranges::none_of(inner.GetVertices(), [&outer](QVPoint vertex) {
           return outer.CalcPointPositionRelation(vertex) == QuadRelation::Outside;
         });
}

// The kept areas are returned rather than left behind in the list of suspects, which the callers keep unchanged.
// Without a transform the areas lie in the section's coordinates already and the identity is passed.
CodeAreaList FindBoundaryBySuspectedArea(DP_BarcodeLocaterBase& locater, const CodeAreaList& suspects,
                                         const Matrix3& fromSection, const BoundFindingLists& lists) {
  FunctionLog log(1, "FindBoundaryBySuspectedArea");
  if (suspects.empty()) return {};
  BoundFinder finder(locater, fromSection, lists);
  CodeAreaList kept = finder.Run(suspects);
  if (finder.Stopped()) log.Dismiss();
  return kept;
}

}  // namespace quorvex::qcr
