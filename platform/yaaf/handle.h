// yaaf::XGHandle: a resizable block of bytes that can be locked while its
// address is in use, and the two dynamic arrays of the layer:
// yaaf::XGPDynArray<T> (owns the objects it points at) and
// yaaf::XGSDynArray<T> (holds values).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yaaf {

// Locking pins the bytes: while the lock count is above zero the size cannot
// change, so a pointer taken with Lock stays valid until the matching Unlock.
// A copy has the same bytes and is not locked.
class XGHandle {
 public:
  XGHandle() = default;
  // size zero bytes; throws XGMemoryError when they cannot be had.
  explicit XGHandle(std::size_t size);
  explicit XGHandle(std::string_view bytes);
  XGHandle(const XGHandle& other) : fBytes(other.fBytes) {}
  XGHandle& operator=(const XGHandle& other);
  XGHandle(XGHandle&& other) noexcept : fBytes(std::move(other.fBytes)) { other.fLocks = 0; }
  XGHandle& operator=(XGHandle&& other) noexcept;

  std::size_t GetSize() const { return fBytes.size(); }
  bool IsEmpty() const { return fBytes.empty(); }

  // New size; added bytes are zero. False, with the bytes unchanged, while
  // the handle is locked or when memory runs out.
  [[nodiscard]] bool SetSize(std::size_t size);
  // Appends bytes; false as SetSize.
  [[nodiscard]] bool Append(std::string_view bytes);
  // Replaces the bytes; false as SetSize.
  [[nodiscard]] bool SetBytes(std::string_view bytes);

  // Pins the bytes and gives their address; every Lock needs one Unlock.
  char* Lock() {
    ++fLocks;
    return fBytes.data();
  }
  void Unlock();
  bool IsLocked() const { return fLocks > 0; }

  // The bytes, for reading and for changes that keep the size.
  char* Data() { return fBytes.data(); }
  const char* Data() const { return fBytes.data(); }
  std::string_view View() const { return {fBytes.data(), fBytes.size()}; }

 private:
  std::string fBytes;
  int fLocks = 0;
};

// An ordered array of objects it owns: appended pointers are deleted by
// Delete, Clear and the destructor; Release hands one back without deleting.
template <class T>
class XGPDynArray {
 public:
  XGPDynArray() = default;
  XGPDynArray(const XGPDynArray&) = delete;
  XGPDynArray& operator=(const XGPDynArray&) = delete;

  std::size_t Count() const { return fItems.size(); }
  bool IsEmpty() const { return fItems.empty(); }
  // The object at index, null past the end.
  T* Get(std::size_t index) const { return index < fItems.size() ? fItems[index].get() : nullptr; }
  T* operator[](std::size_t index) const { return Get(index); }

  // Takes ownership.
  void Append(T* item) { fItems.emplace_back(item); }
  void Append(std::unique_ptr<T> item) { fItems.push_back(std::move(item)); }
  // Inserts before index (at the end when index is past it).
  void Insert(std::size_t index, T* item) {
    index = std::min(index, fItems.size());
    fItems.emplace(fItems.begin() + static_cast<std::ptrdiff_t>(index), item);
  }

  // Index of item, or -1.
  long IndexOf(const T* item) const {
    for (std::size_t i = 0; i < fItems.size(); ++i) {
      if (fItems[i].get() == item) return static_cast<long>(i);
    }
    return -1;
  }

  // Removes the entry and returns its object without deleting it (null
  // when not found); an object leaving the array from its own destructor
  // uses this.
  T* Release(const T* item) { return Release(IndexOf(item)); }
  T* Release(long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= fItems.size()) return nullptr;
    T* p = fItems[static_cast<std::size_t>(index)].release();
    fItems.erase(fItems.begin() + index);
    return p;
  }
  // Removes and deletes the object at index; false past the end.
  bool Delete(std::size_t index) {
    if (index >= fItems.size()) return false;
    std::unique_ptr<T> doomed = std::move(fItems[index]);
    fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(index));
    return true;  // doomed is deleted here, after the array is consistent
  }
  // Deletes every object, newest first.
  void Clear() {
    while (!fItems.empty()) {
      std::unique_ptr<T> doomed = std::move(fItems.back());
      fItems.pop_back();
    }
  }
  ~XGPDynArray() { Clear(); }

 private:
  std::vector<std::unique_ptr<T>> fItems;
};

// An ordered array of values.
template <class T>
class XGSDynArray {
 public:
  std::size_t Count() const { return fItems.size(); }
  bool IsEmpty() const { return fItems.empty(); }
  // The value at index; the index must be below Count().
  const T& operator[](std::size_t index) const { return fItems.at(index); }
  T& operator[](std::size_t index) { return fItems.at(index); }

  void Append(const T& value) { fItems.push_back(value); }
  void Append(T&& value) { fItems.push_back(std::move(value)); }
  // Inserts before index (at the end when index is past it).
  void Insert(std::size_t index, T value) {
    index = std::min(index, fItems.size());
    fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
  }
  // Removes the value at index; false past the end.
  bool Remove(std::size_t index) {
    if (index >= fItems.size()) return false;
    fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }
  void Clear() { fItems.clear(); }
  // Index of the first value equal to value, or -1.
  long IndexOf(const T& value) const {
    auto it = std::find(fItems.begin(), fItems.end(), value);
    return it == fItems.end() ? -1 : static_cast<long>(it - fItems.begin());
  }

  auto begin() const { return fItems.begin(); }
  auto end() const { return fItems.end(); }

 private:
  std::vector<T> fItems;
};

}  // namespace yaaf
