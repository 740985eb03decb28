#pragma once

// Record types and values shared by the template tests.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pkg/tmpl/value.hpp"

namespace rec {

struct Inner {
  std::string Name;
  int Count = 0;
};

struct Outer {
  int64_t Id = 0;
  std::string Title;
  std::vector<std::string> Tags;
  Inner In;
  std::shared_ptr<Inner> Ptr;
  tmpl::Value Any;
  bool On = false;
  double Ratio = 0;
};

// Containers of other element types than values.
struct Bag {
  std::vector<int64_t> Nums;
  std::vector<Inner> Items;
  std::map<std::string, int> Counts;
};

inline std::shared_ptr<Outer> SampleOuter() {
  auto o = std::make_shared<Outer>();
  o->Id = 7;
  o->Title = "Hello";
  o->Tags = {"a", "b"};
  o->In = {"in", 2};
  o->Any = tmpl::Value(tmpl::Map{{"k", tmpl::Value("v")}});
  o->On = true;
  o->Ratio = 0.5;
  return o;
}

}  // namespace rec

namespace fixture {

// An instant `unix_seconds` and `nanos` after the epoch, shown `offset` seconds east of UTC
// with the zone's abbreviation.
inline tmpl::Instant At(int64_t unix_seconds, int64_t nanos, int offset, const char* zone) {
  tmpl::Instant t;
  t.time = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(unix_seconds) +
                                                           std::chrono::nanoseconds(nanos));
  t.offset_seconds = offset;
  t.zone = zone;
  return t;
}

}  // namespace fixture

VORN_TMPL_RECORD(rec::Inner, "rec.Inner", Name, Count)
VORN_TMPL_RECORD(rec::Bag, "rec.Bag", Nums, Items, Counts)
VORN_TMPL_RECORD(rec::Outer, "rec.Outer", Id, Title, Tags, In, Ptr, Any, On, Ratio)
