/*
 * Gives images their process-wide ids and tracks whether work on a source image must stop. The
 * deadline and reported errors both end up in one atomic status, which checkpoints read and which
 * keeps the first failure.
 */
#include "platform/pipeline/source_image.h"

#include "platform/core/status.h"
#include "platform/imaging/pixel_buffer.h"

namespace quorvex {
namespace {

// The first id is 1, which leaves 0 to stand for no image in QVRegionObject::GetRegionHashId.
uint64_t NextImageId() {
  static std::atomic<uint64_t> lastId = 0;
  return ++lastId;
}

}  // namespace

QVRegionImageInfo::QVRegionImageInfo(QVMatrix image, const Matrix3& fromOriginal,
                                     std::shared_ptr<const QVImageData> page)
    : m_image(std::move(image)), m_fromOriginal(fromOriginal), m_page(std::move(page)), m_id(NextImageId()) {}

const CImageData* QVRegionImageInfo::GetImageData() const {
  if (m_image.empty()) return nullptr;
  // Concurrent first calls convert the pixels once. The pointer returned leads into this object,
  // so it is valid no longer than the object.
  std::call_once(m_imageDataMade, [this] { m_imageData = ToImageData(m_image); });
  return &m_imageData;
}

QVSourceImageObject::QVSourceImageObject(QVMatrix image, QVDataManagerPool* pool, int timeoutMilliseconds,
                                         int pageNumber, std::shared_ptr<const QVImageData> page)
    : QVSourceImageObject(std::move(image), pool, QVTimeoutChecker::StartingNow(timeoutMilliseconds), pageNumber) {
  // The information cannot be changed once made, so a new one takes its place, and the image's
  // hash id is that of the second.
  if (page) m_imageInfo = MakeRef<QVRegionImageInfo>(m_imageInfo->GetImage(), Matrix3{}, std::move(page));
}

QVSourceImageObject::QVSourceImageObject(QVMatrix image, QVDataManagerPool* pool, const QVTimeoutChecker& deadline,
                                         int pageNumber)
    : m_imageInfo(MakeRef<QVRegionImageInfo>(std::move(image))),
      m_pool(pool),
      m_timeoutChecker(deadline),
      m_pageNumber(pageNumber) {}

bool QVSourceImageObject::IsCheckPointNeedExit() const {
  if (m_timeoutChecker.IsNeedExiting()) AddErrorCodeInfo(kTimeout);
  return m_status != kOk;
}

void QVSourceImageObject::AddErrorCodeInfo(int status) const {
  int none = kOk;
  // Succeeds only while the status is still kOk, so a time-out met after another error does not
  // hide it. A failed exchange writes to `none`, hence the local variable.
  m_status.compare_exchange_strong(none, status);
}

int QVSourceImageObject::GetErrorCode() const { return m_status; }

}  // namespace quorvex
