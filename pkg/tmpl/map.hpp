#pragma once

// The map of template data: string keys in sorted order, each with a value.
//
// Template data maps are small, built once and then only read (a page reads many names of
// its data map, a row's fields are read once per action), so the entries are kept in one
// sorted array rather than a tree: a lookup or a pass in key order touches contiguous memory,
// and the executor can go straight to the n-th entry.
//
// The interface is std::map's for what templates need. What differs:
// - Iterators are read-only; change a value with operator[] or insert_or_assign.
// - Inserting moves the entries after the new one: keys that arrive in sorted order (as from
//   another map or a JSON object) are appended, others cost a move of the tail. To build a
//   large map from unsorted keys, give them all at once to the constructor, which sorts.
// - Inserting or erasing invalidates iterators and references to entries.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tmpl {

// What a key may be given as: a string, a string_view, a literal.
template <typename K>
concept MapKey = std::convertible_to<K, std::string_view>;

template <typename V>
class SortedMap {
 public:
  using key_type = std::string;
  using mapped_type = V;
  using value_type = std::pair<std::string, V>;
  using size_type = std::size_t;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  SortedMap() = default;
  SortedMap(std::initializer_list<value_type> entries)
      : SortedMap(entries.begin(), entries.end()) {}
  // As std::map's: of several entries with one key, the first is kept.
  template <std::input_iterator It>
  SortedMap(It first, It last) {
    for (; first != last; ++first)
      entries_.emplace_back(first->first, first->second);
    if (!std::is_sorted(entries_.begin(), entries_.end(), KeyLess)) {
      std::stable_sort(entries_.begin(), entries_.end(), KeyLess);
    }
    RemoveLaterDuplicates();
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_type size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The entry at position i in key order (i < size()).
  const value_type& entry(size_type i) const { return entries_[i]; }

  const_iterator lower_bound(std::string_view key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& e, std::string_view k) { return e.first < k; });
  }
  const_iterator find(std::string_view key) const {
    auto it = lower_bound(key);
    return it != entries_.end() && it->first == key ? it : entries_.end();
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }

  template <MapKey K, typename... Args>
  std::pair<const_iterator, bool> try_emplace(K&& key, Args&&... args) {
    const std::string_view k(key);
    // Keys in ascending order go to the end without a search.
    auto at = entries_.empty() || entries_.back().first < k ? entries_.end() : lower_bound(k);
    if (at != entries_.end() && at->first == k) return {at, false};
    auto placed = entries_.emplace(at, std::piecewise_construct,
                                   std::forward_as_tuple(KeyString(std::forward<K>(key))),
                                   std::forward_as_tuple(std::forward<Args>(args)...));
    return {placed, true};
  }
  template <MapKey K, typename M>
  std::pair<const_iterator, bool> emplace(K&& key, M&& value) {
    return try_emplace(std::forward<K>(key), std::forward<M>(value));
  }
  std::pair<const_iterator, bool> insert(value_type entry) {
    return try_emplace(std::move(entry.first), std::move(entry.second));
  }
  template <MapKey K, typename M>
  std::pair<const_iterator, bool> insert_or_assign(K&& key, M&& value) {
    auto [it, inserted] = try_emplace(std::forward<K>(key), std::forward<M>(value));
    if (!inserted) Mutable(it).second = std::forward<M>(value);
    return {it, inserted};
  }
  template <MapKey K>
  V& operator[](K&& key) {
    return Mutable(try_emplace(std::forward<K>(key)).first).second;
  }

  size_type erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return 0;
    entries_.erase(it);
    return 1;
  }
  const_iterator erase(const_iterator it) { return entries_.erase(it); }
  void clear() { entries_.clear(); }
  void reserve(size_type n) { entries_.reserve(n); }

  friend bool operator==(const SortedMap& a, const SortedMap& b) = default;

 private:
  static bool KeyLess(const value_type& a, const value_type& b) { return a.first < b.first; }

  template <typename K>
  static std::string KeyString(K&& key) {
    if constexpr (std::is_same_v<std::remove_cvref_t<K>, std::string>) {
      return std::string(std::forward<K>(key));  // moved when given as a temporary
    } else {
      return std::string(std::string_view(key));
    }
  }

  value_type& Mutable(const_iterator it) { return entries_[it - entries_.begin()]; }

  void RemoveLaterDuplicates() {
    auto last =
        std::unique(entries_.begin(), entries_.end(),
                    [](const value_type& a, const value_type& b) { return a.first == b.first; });
    entries_.erase(last, entries_.end());
  }

  std::vector<value_type> entries_;
};

}  // namespace tmpl
