#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/core/ref.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"
#include "quorvex/image_data.h"

namespace quorvex {

class QVDataManagerPool;

// An image together with its place in the original image. Never changes once made.
class QVRegionImageInfo : public QVObjectBase {
 public:
  QUORVEX_API explicit QVRegionImageInfo(QVMatrix image, const Matrix3& fromOriginal = {},
                                         std::shared_ptr<const QVImageData> page = nullptr);

  const QVMatrix& GetImage() const { return m_image; }
  // The same pixels as callers of the library see them; null for an empty image.
  const CImageData* GetImageData() const;
  const Matrix3& GetTransMatFromOriginalToLocal() const { return m_fromOriginal; }
  // The document page that the image shows, when it came with the shapes drawn on it; null otherwise.
  const QVImageData* GetVectorPage() const { return m_page.get(); }
  bool IsPDFVectorValid() const { return m_page && m_page->HasVectorData(); }
  bool IsImageDataValid() const { return !m_image.empty(); }
  // Unique within the process.
  uint64_t GetHashID() const { return m_id; }

 private:
  QVMatrix m_image;
  Matrix3 m_fromOriginal;
  std::shared_ptr<const QVImageData> m_page;
  uint64_t m_id;
  mutable std::once_flag m_imageDataMade;  // Making it may copy the pixels, and few callers ask.
  mutable CImageData m_imageData;
};

// One image (a buffer or a page of a file) on its way through the tasks of a template, with its time budget.
class QVSourceImageObject : public QVObjectBase {
 public:
  // A time-out of 0 or less sets no limit. The pool must outlive every task that runs on the image.
  QVSourceImageObject(QVMatrix image, QVDataManagerPool* pool, int timeoutMilliseconds, int pageNumber = 0,
                      std::shared_ptr<const QVImageData> page = nullptr);
  // With a deadline that other images may share, such as the pages of one file.
  QVSourceImageObject(QVMatrix image, QVDataManagerPool* pool, const QVTimeoutChecker& deadline, int pageNumber);

  const QVRef<QVRegionImageInfo>& GetImageInfo() const { return m_imageInfo; }
  uint64_t GetHashID() const { return m_imageInfo->GetHashID(); }
  int GetPageNumber() const { return m_pageNumber; }
  QVDataManagerPool* GetManagerPool() const { return m_pool; }
  const QVTimeoutChecker* GetTimeoutChecker() const { return &m_timeoutChecker; }

  // True when the work on this image must stop: its time is spent, or it has a status other than 0. The status to
  // return is read apart with GetErrorCode, and checkpoints have no levels: every one looks at the same two things.
  bool IsCheckPointNeedExit() const;
  // Ends the work on the image with this status, unless it has one already.
  void AddErrorCodeInfo(int status) const;
  // 0, or why the work has ended; a time-out counts once a checkpoint has met it.
  int GetErrorCode() const;

 private:
  QVRef<QVRegionImageInfo> m_imageInfo;
  QVDataManagerPool* m_pool;
  QVTimeoutChecker m_timeoutChecker;
  int m_pageNumber;
  mutable std::atomic<int> m_status = 0;
};

}  // namespace quorvex
