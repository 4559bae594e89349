// Insertion-ordered containers of the job model: a string-keyed map and a
// string set. Lookups are linear below a small size and indexed above it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane::model {

// Entries live in one vector in insertion order, and an optional hash index maps each key to its
// position there. Both set() and emplace() look a key up before appending, so a key is held once;
// the string set is a thin layer over the map and inherits this. The index is built lazily inside
// const lookups, extended on append and thrown away whenever positions may shift. Concurrent
// lookups are supported, but a change needs exclusive access, since it alters the vector and may
// delete the index a reader is using.
template <class V>
class OrderedMap {
 public:
  using key_type = std::string;
  using mapped_type = V;
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  // A copy builds its own index when it first needs one.
  OrderedMap(const OrderedMap& other) : entries_(other.entries_) {}
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      entries_ = other.entries_;
      // The old index holds positions in the replaced entries, so it must not outlive them.
      drop_index();
    }
    return *this;
  }
  OrderedMap(OrderedMap&& other) noexcept
      : entries_(std::move(other.entries_)), index_(other.index_.exchange(nullptr, std::memory_order_relaxed)) {}
  OrderedMap& operator=(OrderedMap&& other) noexcept {
    if (this != &other) {
      entries_ = std::move(other.entries_);
      // The inner exchange detaches the source's index so that only one map owns it; the outer one
      // installs it here and hands back the old index for deletion.
      delete index_.exchange(other.index_.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return *this;
  }
  ~OrderedMap() { drop_index(); }
  // A repeated key keeps its first place with its last value: {A,1}, {B,2}, {A,3} gives A=3, B=2.
  OrderedMap(std::initializer_list<value_type> init) {
    for (const auto& [k, v] : init) set(k, v);
  }

  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  [[nodiscard]] std::ptrdiff_t index_of(std::string_view key) const {
    if (entries_.size() <= kLinearLimit) {
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return static_cast<std::ptrdiff_t>(i);
      return -1;
    }
    const Index& index = built_index();
    auto it = index.find(std::string(key));
    return it == index.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  iterator find(std::string_view key) {
    const auto i = index_of(key);
    return i < 0 ? end() : begin() + i;
  }
  const_iterator find(std::string_view key) const {
    const auto i = index_of(key);
    return i < 0 ? end() : begin() + i;
  }
  [[nodiscard]] bool contains(std::string_view key) const { return index_of(key) >= 0; }
  // The pointer is good only until a new key is added or an entry is erased, as either may move
  // the entries.
  V* get(std::string_view key) {
    const auto i = index_of(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
  }
  const V* get(std::string_view key) const {
    const auto i = index_of(key);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].second;
  }
  // A key set again keeps its place and takes the new value.
  void set(std::string key, V value) {
    if (V* existing = get(key)) {
      *existing = std::move(value);
      return;
    }
    // The size before the append is the new entry's position: with 17 entries, the new key maps to
    // 17. This must precede the append, which moves the key away.
    if (Index* index = index_.load(std::memory_order_relaxed)) index->emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
  }
  // Unlike set(), this leaves the value of an existing key untouched and returns false with its
  // position.
  std::pair<iterator, bool> emplace(std::string key, V value) {
    const auto i = index_of(key);
    if (i >= 0) return {begin() + i, false};
    set(std::move(key), std::move(value));
    return {end() - 1, true};
  }
  bool erase(std::string_view key) {
    const auto i = index_of(key);
    if (i < 0) return false;
    entries_.erase(entries_.begin() + i);
    // Erasing position 3 moves entry 4 to 3 and so on, so every later position in the index would
    // be wrong.
    drop_index();
    return true;
  }
  iterator erase(iterator it) {
    drop_index();
    return entries_.erase(it);
  }
  void clear() noexcept {
    entries_.clear();
    drop_index();
  }
  // Order-insensitive, as dict equality.
  bool operator==(const OrderedMap& other) const {
    // With equal sizes and unique keys, finding each entry of one map in the other is enough; no
    // reverse check is needed.
    if (size() != other.size()) return false;
    for (const auto& [k, v] : entries_) {
      const V* o = other.get(k);
      if (!o || !(*o == v)) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kLinearLimit = 16;
  using Index = std::unordered_map<std::string, std::size_t>;
  // A lookup is a read, and threads may read one model at once: two of them
  // may build the index together, the first one published is kept.
  const Index& built_index() const {
    if (const Index* built = index_.load(std::memory_order_acquire)) return *built;
    auto index = std::make_unique<Index>();
    for (std::size_t i = 0; i < entries_.size(); ++i) index->emplace(entries_[i].first, i);
    Index* expected = nullptr;
    // If another thread published first, the exchange fails and loads that thread's index into
    // expected; the local copy is freed on return.
    if (index_.compare_exchange_strong(expected, index.get(), std::memory_order_acq_rel)) return *index.release();
    return *expected;
  }
  void drop_index() noexcept { delete index_.exchange(nullptr, std::memory_order_relaxed); }
  std::vector<value_type> entries_;
  // Built on the first lookup past kLinearLimit entries; most maps never need one.
  mutable std::atomic<Index*> index_{nullptr};
};

// The map's values are always true and carry no meaning. Adding an item again keeps its original
// place, and equality ignores order.
class OrderedStringSet {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  // True when the item was new.
  bool add(std::string item) { return map_.emplace(std::move(item), true).second; }
  bool discard(std::string_view item) { return map_.erase(item); }
  [[nodiscard]] bool contains(std::string_view item) const { return map_.contains(item); }
  [[nodiscard]] std::size_t size() const noexcept { return map_.size(); }
  [[nodiscard]] bool empty() const noexcept { return map_.empty(); }
  [[nodiscard]] std::vector<std::string> items() const {
    std::vector<std::string> out;
    out.reserve(map_.size());
    for (const auto& [k, v] : map_) out.push_back(k);
    return out;
  }
  void clear() noexcept { map_.clear(); }
  bool operator==(const OrderedStringSet& other) const { return map_ == other.map_; }

 private:
  OrderedMap<bool> map_;
};

}  // namespace tolvane::model
