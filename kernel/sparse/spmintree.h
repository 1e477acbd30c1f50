// A min-tree over the indexes 0 .. size, eight children a node: the
// ordering's pivot searches (sporder.cpp) keep the Markowitz products in two
// of them (ProductTrees) to find the lowest product, or the highest index
// of a product at most k, without a scan of every index at every step. Each
// node holds the smallest key below it and the highest index holding it.
// Its memory comes from the store of blocks (sp_block_take).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernel/sparse/spdefs.h"

// A key no index holds (an index without one).
inline constexpr int64_t kNoKey = INT64_MAX;

class SpMinTree {
 public:
  SpMinTree() = default;
  SpMinTree(const SpMinTree&) = delete;
  SpMinTree& operator=(const SpMinTree&) = delete;
  // False when memory runs out (the searches then scan every index).
  bool init(int size) {
    std::size_t count = static_cast<std::size_t>(size) + 1;
    std::size_t total = 0;
    for (levels_ = 0;;) {
      const std::size_t padded = (count + kFan - 1) / kFan * kFan;
      offset_[levels_++] = total;
      total += padded;
      if (padded == kFan) break;
      count = padded / kFan;
    }
    leaves_ = static_cast<std::size_t>(size) + 1;
    bytes_ = total * sizeof(uint64_t) + kLine;
    block_ = sp_block_take(bytes_, false);
    if (!block_) return false;
    // Each group of siblings fills one cache line.
    const auto at = (reinterpret_cast<std::uintptr_t>(block_) + kLine - 1) / kLine * kLine;
    node_ = reinterpret_cast<uint64_t*>(at);
    std::fill(node_, node_ + total, kNone);
    return true;
  }
  ~SpMinTree() { sp_block_give(block_, bytes_); }
  // A node whose smallest key and index come out as they were leaves the
  // nodes above it as they are.
  void set(int i, int64_t key) {
    auto at = static_cast<std::size_t>(i);
    const uint64_t leaf = pack(i, key);
    if (node_[at] == leaf) return;
    node_[at] = leaf;
    for (int level = 1; level < levels_; ++level) {
      const uint64_t low = lowest_of(node_ + offset_[level - 1] + at / kFan * kFan);
      at /= kFan;
      uint64_t& node = node_[offset_[level] + at];
      if (node == low) return;
      node = low;
    }
  }
  // Sets every leaf from key(i) at once and recomputes the nodes.
  template <class F>
  void build(F key) {
    for (std::size_t i = 0; i < leaves_; ++i) node_[i] = pack(static_cast<int>(i), key(static_cast<int>(i)));
    for (int level = 1; level < levels_; ++level) {
      const std::size_t nodes = (offset_[level] - offset_[level - 1]) / kFan;
      for (std::size_t j = 0; j < nodes; ++j) node_[offset_[level] + j] = lowest_of(node_ + offset_[level - 1] + j * kFan);
    }
  }
  // Whether every leaf holds key(i) and every node the smallest of its
  // group: a tree brought up to date agrees with the keys it was made from.
  template <class F>
  bool holds(F key) const {
    for (std::size_t i = 0; i < leaves_; ++i) {
      if (node_[i] != pack(static_cast<int>(i), key(static_cast<int>(i)))) return false;
    }
    for (int level = 1; level < levels_; ++level) {
      const std::size_t nodes = (offset_[level] - offset_[level - 1]) / kFan;
      for (std::size_t j = 0; j < nodes; ++j) {
        if (node_[offset_[level] + j] != lowest_of(node_ + offset_[level - 1] + j * kFan)) return false;
      }
    }
    return true;
  }
  // The lowest key among the indexes below `bound` and the highest index
  // holding it (-1 when there is none).
  std::pair<int64_t, int> minBelow(int bound) const {
    uint64_t v = kNone;
    std::size_t b = std::min(static_cast<std::size_t>(std::max(bound, 0)), leaves_);
    // The nodes [0, b) of a level cover the indexes below the bound: those
    // of a last incomplete group are read here, the complete groups through
    // the level above (at the top, all of them here).
    for (int level = 0; level < levels_ && b > 0; ++level, b /= kFan) {
      const uint64_t* nodes = node_ + offset_[level];
      for (std::size_t j = level == levels_ - 1 ? 0 : b / kFan * kFan; j < b; ++j) v = std::min(v, nodes[j]);
    }
    return {key_of(v), key_of(v) == kNoKey ? -1 : index_of(v)};
  }
  // The highest index below `bound` whose key is at most k; -1 when none.
  int highestAtMost(int64_t k, int bound) const {
    std::size_t b = std::min(static_cast<std::size_t>(std::max(bound, 0)), leaves_);
    // Level by level as in minBelow, highest first; a node that holds such
    // a key leads down to it through its highest child that holds one.
    for (int level = 0; level < levels_ && b > 0; ++level, b /= kFan) {
      const uint64_t* nodes = node_ + offset_[level];
      const std::size_t from = level == levels_ - 1 ? 0 : b / kFan * kFan;
      for (std::size_t j = b; j-- > from;) {
        if (key_of(nodes[j]) > k) continue;
        for (int down = level; down > 0; --down) {
          const uint64_t* children = node_ + offset_[down - 1] + j * kFan;
          std::size_t c = kFan - 1;
          while (key_of(children[c]) > k) --c;
          j = j * kFan + c;
        }
        return static_cast<int>(j);
      }
    }
    return -1;
  }

 private:
  // A node holds its smallest key in its high 33 bits (offset by 2^31, so
  // that the products of empty lines, -1 x a count, sort below zero; 2^32
  // is no key) and, in the low 31, the highest index holding it counted
  // down from 2^31 - 1: the smaller of two nodes has the lower key and,
  // among equal keys, the higher index.
  static constexpr uint64_t kNone = ~uint64_t{0};
  static constexpr uint64_t kNoneHigh = uint64_t{1} << 32;
  static constexpr uint64_t kIndexMask = 0x7FFFFFFFu;
  // Children per node: a group of siblings is one 64-byte cache line, and
  // an update reads one line per level (six levels for 10^5 indexes).
  static constexpr std::size_t kFan = 8;
  static constexpr std::size_t kLine = kFan * sizeof(uint64_t);
  static constexpr int kMaxLevels = 16;
  static uint64_t pack(int i, int64_t key) {
    const uint64_t high = key == kNoKey ? kNoneHigh : static_cast<uint64_t>(key + (int64_t{1} << 31));
    return high << 31 | (kIndexMask - static_cast<uint64_t>(i));
  }
  static int64_t key_of(uint64_t v) {
    const uint64_t high = v >> 31;
    return high >= kNoneHigh ? kNoKey : static_cast<int64_t>(high) - (int64_t{1} << 31);
  }
  static int index_of(uint64_t v) { return static_cast<int>(kIndexMask - (v & kIndexMask)); }
  static uint64_t lowest_of(const uint64_t* g) {
    return std::min(std::min(std::min(g[0], g[1]), std::min(g[2], g[3])),
                    std::min(std::min(g[4], g[5]), std::min(g[6], g[7])));
  }

  // The levels, leaves first, one after another: level l holds its nodes
  // from offset_[l], a whole number of groups (the missing ones hold no
  // key); node j of a level above the leaves holds the smallest of the
  // group j of the level below. The top level is a single group.
  uint64_t* node_ = nullptr;
  std::size_t offset_[kMaxLevels] = {};
  int levels_ = 0;
  std::size_t leaves_ = 0;
  void* block_ = nullptr;
  std::size_t bytes_ = 0;
};
