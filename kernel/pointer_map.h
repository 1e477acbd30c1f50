// PointerMap: an open-addressed hash map from pointers to pointers, for the
// name indexes that hold one entry per instance, node or name of a circuit.
// Keys are compared as addresses (names are unique texts, compared by
// pointer in the engine). One slot is two pointers, in one array whose size
// is a power of two, at most half full after growing and three quarters full
// before: about 24 bytes per entry, against about 60 for a node-based map,
// and a lookup reads one slot line rather than a bucket and a node.
//
// Protocol:
//   PointerMap<const char, Record> m;
//   m.assign(name, record);        // false: memory ran out (map unchanged)
//   m.emplace(name, record);       // keeps an existing value
//   Record* r = m.find(name);      // null when absent
//   m.erase(name); m.clear();
// Keys are never null; values never null either (null means absent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

template <typename K, typename V>
class PointerMap {
 public:
  PointerMap() = default;
  PointerMap(const PointerMap&) = delete;
  PointerMap& operator=(const PointerMap&) = delete;
  PointerMap(PointerMap&& other) noexcept { take(other); }
  PointerMap& operator=(PointerMap&& other) noexcept {
    if (this != &other) {
      std::free(slots_);
      take(other);
    }
    return *this;
  }
  ~PointerMap() { std::free(slots_); }

  [[nodiscard]] V* find(const K* key) const {
    if (!slots_) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.key == key) return s.value;
      if (!s.key) return nullptr;
    }
  }

  // Sets the key's value (adding the key when absent).
  [[nodiscard]] bool assign(const K* key, V* value) { return put(key, value, true); }
  // Adds the key with the value unless present; true when the key is (now) there.
  [[nodiscard]] bool emplace(const K* key, V* value) { return put(key, value, false); }

  void erase(const K* key) {
    if (!slots_) return;
    std::size_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].key == key) break;
      if (!slots_[i].key) return;
    }
    // Backward-shift deletion: later members of the run move up so that
    // every key stays reachable from its home slot without tombstones.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask_; slots_[j].key; j = (j + 1) & mask_) {
      const std::size_t h = home(slots_[j].key);
      // j's key may fill the hole when its home does not lie in (hole, j].
      const bool between = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
      if (!between) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = Slot{};
    --count_;
  }

  void clear() {
    std::free(slots_);
    slots_ = nullptr;
    mask_ = 0;
    count_ = 0;
  }

  [[nodiscard]] std::size_t size() const { return count_; }

  // Calls f(key, value) for every entry, in slot order.
  template <typename F>
  void for_each(F f) const {
    if (!slots_) return;
    for (std::size_t i = 0; i <= mask_; ++i)
      if (slots_[i].key) f(slots_[i].key, slots_[i].value);
  }

 private:
  struct Slot {
    const K* key;
    V* value;
  };

  std::size_t home(const K* key) const {
    // Fibonacci hashing of the address: allocations are aligned, so the low
    // bits alone would crowd into few slots.
    const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }

  bool put(const K* key, V* value, bool overwrite) {
    if ((count_ + 1) * 4 > (slots_ ? (mask_ + 1) * 3 : 0) && !grow()) return false;
    std::size_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key == key) {
        if (overwrite) s.value = value;
        return true;
      }
      if (!s.key) {
        s = Slot{key, value};
        ++count_;
        return true;
      }
    }
  }

  bool grow() {
    const std::size_t capacity = slots_ ? (mask_ + 1) * 2 : 16;
    auto* fresh = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
    if (!fresh) return false;
    Slot* old = slots_;
    const std::size_t oldCapacity = old ? mask_ + 1 : 0;
    slots_ = fresh;
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
      if (!old[i].key) continue;
      std::size_t j = home(old[i].key);
      while (slots_[j].key) j = (j + 1) & mask_;
      slots_[j] = old[i];
    }
    std::free(old);
    return true;
  }

  void take(PointerMap& other) {
    slots_ = other.slots_;
    mask_ = other.mask_;
    count_ = other.count_;
    other.slots_ = nullptr;
    other.mask_ = 0;
    other.count_ = 0;
  }

  Slot* slots_ = nullptr;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};
