/*
 * Tests the parts that carry images and work through the pipeline. The nodes of a parameter tree
 * are asked for the data of a region; asking gives an object at once, its pixels are computed only
 * when read, and trees with equal settings share the result. The rest checks the bookkeeping
 * around that: the states of work modes, the division of tasks over threads, and the lists of
 * regions kept for a source image.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <list>
#include <stdexcept>

#include "platform/pipeline/binary_chain.h"
#include "platform/pipeline/phase_cache.h"
#include "platform/pipeline/thread_pool.h"

namespace quorvex {
namespace {

// A chain that halves what is larger than 512 pixels, and inverts.
struct Chain {
  // Stays the first member: members are initialised in the order of their declaration, and every
  // node below is pushed into this tree, after the node that it takes as input.
  QVParameterTree tree{"target", "task", SectionType::BarcodeLocalization};
  const PN_ColourImage& colour = tree.PushBackNode<PN_ColourImage>();
  const PN_ColourImageAfterScaling& scaled =
      tree.PushBackNode<PN_ColourImageAfterScaling>(colour, QV_ImageScaleSetting{.edgeLengthThreshold = 512}, 0);
  const PN_GrayscaleImage& gray = tree.PushBackNode<PN_GrayscaleImage>(scaled, QV_ColourConversionModeSetting{});
  const PN_TransformedGrayscaleImage& inverted =
      tree.PushBackNode<PN_TransformedGrayscaleImage>(gray, GrayscaleTransformationMode::Inverted);
  const PN_EnhancedGrayscaleImage& enhanced =
      tree.PushBackNode<PN_EnhancedGrayscaleImage>(inverted, EnhancementParameters{});
};

class ImageChain : public testing::Test {
 protected:
  // Declared before the source image, which is given its address, and so destroyed after it.
  QVDataManagerPool pool;
  QVRef<QVSourceImageObject> source = MakeRef<QVSourceImageObject>(QVMatrix(600, 800, 200), &pool, 0);
  QVRef<QVRegionObject> whole = MakeRef<QVRegionObject>(source, source->GetImageInfo());
  Chain chain;
};

TEST_F(ImageChain, ComputesOnlyWhatIsReadAndKeepsItUntilRemoved) {
  const auto enhanced = chain.enhanced.GetData(whole);
  EXPECT_FALSE(chain.gray.GetData(whole)->IsComputed());
  // Reading this node computes what it needs, 255 - 200 = 55, while the enhanced image after it
  // stays uncomputed.
  EXPECT_EQ(chain.inverted.GetData(whole)->GetEntityData().at(0, 0), 55);
  EXPECT_FALSE(enhanced->IsComputed());
  EXPECT_EQ(enhanced->GetEntityData().Bounds(), (QVRect{0, 0, 400, 300}));
  EXPECT_EQ(enhanced->GetTransformMatToSection().Map(QVPoint(10, 20)), QVPoint(20, 40));

  EXPECT_EQ(chain.enhanced.GetData(whole), enhanced);
  chain.tree.RemoveData(*whole);
  // The first object is still held here, so its memory cannot be used again, and a different
  // reference means a new object.
  EXPECT_NE(chain.enhanced.GetData(whole), enhanced);
}

TEST_F(ImageChain, SharesGrayscaleImagesBetweenTreesAndScalesByTheSizeOfTheRegion) {
  const Chain other;
  const auto reduced = chain.inverted.GetData(whole);
  EXPECT_EQ(other.inverted.GetData(whole), reduced);
  EXPECT_FALSE(reduced->GetUnscaled(false));

  const auto small = MakeRef<QVRegionObject>(*whole);
  // A square of 80 pixels is below the threshold of 512, so its image keeps all 800 columns: the
  // size of the region decides, not that of the source.
  small->SetVertices({{{10, 10}, {90, 10}, {90, 90}, {10, 90}}});
  const auto full = other.inverted.GetData(small);
  EXPECT_EQ(full->GetEntityData().GetCols(), 800);
  // The same call gave nothing before the small region had its image made.
  EXPECT_EQ(reduced->GetUnscaled(false), full);
}

// A grayscale image serves another tree only when every channel weight of its conversion is the same.
TEST_F(ImageChain, SharesAGrayscaleImageOnlyBetweenEqualChannelWeights) {
  const auto ownGray = chain.gray.GetData(whole);
  const struct {
    QV_ColourConversionModeSetting setting;
    bool shared;
  } kCases[] = {{{}, true},
                {{.redChannelWeight = 1}, false},
                {{.greenChannelWeight = 1}, false},
                {{.blueChannelWeight = 1}, false}};
  // The trees outlive the loop: the shared store files node data by the tree's address.
  std::list<QVParameterTree> trees;
  for (const auto& [setting, shared] : kCases) {
    // A list keeps its elements in place as it grows, so the address of each earlier tree stays
    // valid.
    QVParameterTree& tree = trees.emplace_back("target", "task", SectionType::BarcodeLocalization);
    const PN_ColourImage& colour = tree.PushBackNode<PN_ColourImage>();
    const PN_ColourImageAfterScaling& scaled =
        tree.PushBackNode<PN_ColourImageAfterScaling>(colour, QV_ImageScaleSetting{.edgeLengthThreshold = 512}, 0);
    const PN_GrayscaleImage& gray = tree.PushBackNode<PN_GrayscaleImage>(scaled, setting);
    EXPECT_EQ(gray.GetData(whole) == ownGray, shared)
        << setting.redChannelWeight << setting.greenChannelWeight << setting.blueChannelWeight;
  }
}

// A restored area lies on an image record of its own: equal pixels do not make the source's images serve it, nor its
// images the source's regions.
TEST_F(ImageChain, KeepsTheImagesOfAnotherImageRecordApart) {
  const auto restored = MakeRef<QVRegionObject>(source, MakeRef<QVRegionImageInfo>(source->GetImageInfo()->GetImage()));
  const auto ownImages = chain.inverted.GetData(restored);
  EXPECT_NE(chain.inverted.GetData(whole), ownImages);
  // A new tree makes no difference, the record decides: the source's region gets other images, and
  // the restored region the same ones.
  EXPECT_NE(Chain().inverted.GetData(whole), ownImages);
  EXPECT_EQ(Chain().inverted.GetData(restored), ownImages);
}

TEST(WorkModes, AreCompletedOnceTheEarlierOnesHaveRun) {
  WorkModesStateObject states(0, {"first", "twice", "twice", "last"});
  EXPECT_TRUE(states.IsCompletedBefore("first"));
  states.SetState("first", WorkModesState::Running);
  EXPECT_FALSE(states.IsNoneInProgress());
  EXPECT_FALSE(states.IsCompletedBefore("twice"));
  states.SetState("first", WorkModesState::Finished);
  states.SetState("twice", WorkModesState::Run);
  // One call for the doubled name completes both of its entries.
  EXPECT_TRUE(states.IsCompletedBefore("last"));
  EXPECT_FALSE(states.IsCompletedBefore(""));
  states.SetState("last", WorkModesState::Run);
  EXPECT_TRUE(states.IsCompletedBefore(""));
}

TEST(ThreadPool, CoversEveryItemOnceAlsoFromNestedBatches) {
  // With 0 or 1 item for 5 tasks some ranges are empty, and their inner batch has no tasks at all.
  for (const int total : {0, 1, 7, 64}) {
    std::vector<std::atomic<int>> visits(total);
    ThreadPoolManager::ExecuteParallelTasks(5, [&](int task) {
      const auto [begin, end] = ThreadPoolManager::GetTaskBeginEndId(task, 5, total);
      // The inner index starts at 0 in each range, hence the added start. The counters are atomic
      // since tasks may run at the same time.
      ThreadPoolManager::ExecuteParallelTasks(end - begin, [&visits, first = begin](int i) { ++visits[first + i]; });
    });
    for (const auto& count : visits) EXPECT_EQ(count, 1);
  }
}

TEST(ThreadPool, HandsAnExceptionToTheCaller) {
  EXPECT_THROW(ThreadPoolManager::ExecuteParallelTasks(4, [](int) { throw std::runtime_error("failed"); }),
               std::runtime_error);
}

// Regions are filed by their type; a kind that no list is kept for gives nothing.
TEST(PhaseCache, GivesTheRegionsOfAKindAndNothingForAnUnfiledKind) {
  QVDataManagerPool pool;
  const auto source = MakeRef<QVSourceImageObject>(QVMatrix(8, 8, 200), &pool, 0);
  const QVRef<SourceImagePhaseCache> cache = SourceImagePhaseCache::GetFromCachePool(*source);
  ASSERT_TRUE(cache);
  // A region made with no arguments is filed as predetected.
  cache->AddRegionObject(MakeRef<QVRegionObject>());
  EXPECT_EQ(cache->GetCachedSectionResults(ROET_PREDETECTED_REGION).size(), 1u);
  EXPECT_TRUE(cache->GetCachedSectionResults(ROET_LOCALIZED_BARCODE).empty());
  EXPECT_TRUE(cache->GetCachedSectionResults(static_cast<RegionObjectElementType>(99)).empty());
  EXPECT_TRUE(cache->GetCachedSectionResults(static_cast<RegionObjectElementType>(-1)).empty());
}

}  // namespace
}  // namespace quorvex
