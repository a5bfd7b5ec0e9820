#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "quorvex/export.h"

// The folders of src/platform/ are the reader's own platform layer. They play the part of the core library
// (`QuorvexCore`: references, logging, geometry, time-outs) and of the image-processing library
// (`QuorvexImageProcessing`: matrices, transforms, thresholds, morphology, contours, probe lines, line fits), under the
// QV names those use.
namespace quorvex {

// Base of shared objects; with the geometry and log beside it, this folder is our core layer (`QuorvexCore`).
// Plain copyable records (`QVSingleThreadObjectBase`, as of OnedPattern and OnedUnit) are ordinary structs.
// The count lives in the object, so a QVRef can be made from a plain pointer at any time.
// A new object, and a copy, start with no references; assignment leaves the count alone. Objects carry no identifier
// record (`QVObjectBaseIdStruct`): where an image needs an identifier, as an area's code image does, it is a text kept
// beside it.
class QVObjectBase {
 public:
  QVObjectBase() = default;
  QVObjectBase(const QVObjectBase&) {}
  QVObjectBase& operator=(const QVObjectBase&) { return *this; }
  virtual ~QVObjectBase() = default;

  void retain() const { m_references.fetch_add(1, std::memory_order_relaxed); }
  // Destroys the object with its last reference. Out of line, it keeps every handle's destructor small.
  QUORVEX_API void release() const;

 private:
  mutable std::atomic<int> m_references{0};
};

// Holds one reference to an object made with MakeRef. There is no counted array type beside it: arrays are
// std::vector values, or spans over one, and an array that several holders share lives in a counted object. So
// `QVVector` and `QVArray` are std::vector here, and a `QVVector` of `QVRef` handles is a std::vector<QVRef<T>>.
template <class T>
class QVRef {
 public:
  QVRef() = default;
  QVRef(std::nullptr_t) {}
  QVRef(T* object) : m_object(object), m_counted(object) { Retain(); }
  QVRef(const QVRef& other) : m_object(other.m_object), m_counted(other.m_counted) { Retain(); }
  QVRef(QVRef&& other) noexcept { swap(other); }
  template <class U>
  requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>) QVRef(const QVRef<U>& other)
      : QVRef(static_cast<T*>(other.get())) {}
  ~QVRef() {
    if (m_counted) m_counted->release();
  }

  QVRef& operator=(QVRef other) noexcept {
    swap(other);
    return *this;
  }
  void swap(QVRef& other) noexcept {
    std::swap(m_object, other.m_object);
    std::swap(m_counted, other.m_counted);
  }
  void reset() { *this = nullptr; }

  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  bool operator==(const QVRef& other) const { return m_object == other.m_object; }
  bool operator==(std::nullptr_t) const { return m_object == nullptr; }

 private:
  void Retain() {
    if (m_counted) m_counted->retain();
  }

  T* m_object = nullptr;
  // The same object as its base, so that a handle can be copied and destroyed where T is only declared.
  const QVObjectBase* m_counted = nullptr;
};

template <class T, class... Arguments>
QVRef<T> MakeRef(Arguments&&... arguments) {
  return QVRef<T>(new T(std::forward<Arguments>(arguments)...));
}

// Null when the object is not a T.
template <class T, class U>
QVRef<T> DynamicRefCast(const QVRef<U>& ref) {
  return QVRef<T>(dynamic_cast<T*>(ref.get()));
}

}  // namespace quorvex
