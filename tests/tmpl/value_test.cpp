/*
 * Checks the template engine's Value: which kind each constructor gives, which values count as
 * true, and how C++ records and containers are seen through it. The record tests wrap a shared
 * pointer, look fields up by name in the record type, and call the field's getter with the shared
 * object. They compare addresses as well as contents, since field values are views into the
 * record, not copies.
 */
#include "pkg/tmpl/value.hpp"

#include <gtest/gtest.h>

#include "tests/tmpl/fixture.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using tmpl::Kind;
using tmpl::Value;

// Every integer width, signed or not, ends up as kInt. HTML has its own kind, apart from plain
// strings.
TEST(Value, KindsOfConstructors) {
  struct Case {
    const char* name;
    Value value;
    Kind kind;
  };
  const Case cases[] = {
      {"default", Value(), Kind::kNull},
      {"nullptr", Value(nullptr), Kind::kNull},
      {"bool", Value(true), Kind::kBool},
      {"int", Value(3), Kind::kInt},
      {"int64", Value(int64_t{3}), Kind::kInt},
      {"unsigned", Value(3u), Kind::kInt},
      {"double", Value(2.5), Kind::kFloat},
      {"c string", Value("x"), Kind::kString},
      {"string", Value(std::string("x")), Kind::kString},
      {"html", Value::HTML("<b>"), Kind::kHTML},
      {"strings", Value(std::vector<std::string>{"a"}), Kind::kList},
      {"list", Value(tmpl::List{Value(1)}), Kind::kList},
      {"map", Value(tmpl::Map{}), Kind::kMap},
      {"func", Value(tmpl::Function([](std::span<const Value>) -> errors::Result<Value> {
         return Value();
       })),
       Kind::kFunc},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value.kind(), c.kind) << c.name;
}

// Containers and strings are judged by length alone: a list holding one null is true, and so is
// the string "0". A record held by value is true whatever its fields hold, while a record pointer
// is true only when it isn't null.
TEST(Value, Truthiness) {
  struct Case {
    const char* name;
    Value value;
    bool truth;
  };
  const Case cases[] = {
      {"nil", Value(), false},
      {"false", Value(false), false},
      {"true", Value(true), true},
      {"zero", Value(0), false},
      {"one", Value(1), true},
      {"zero float", Value(0.0), false},
      {"float", Value(0.1), true},
      {"empty string", Value(""), false},
      {"string", Value("0"), true},
      {"empty html", Value::HTML(""), false},
      {"empty list", Value(tmpl::List{}), false},
      {"list", Value(tmpl::List{Value()}), true},
      {"empty map", Value(tmpl::Map{}), false},
      {"nil record pointer", Value::FromRecord(std::shared_ptr<rec::Inner>()), false},
      {"record pointer", Value::FromRecord(std::make_shared<rec::Inner>()), true},
      {"record value", Value::FromRecordValue(rec::Inner{}), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value.IsTrue(), c.truth) << c.name;
}

TEST(Value, RecordFieldsShareTheRecord) {
  auto o = rec::SampleOuter();
  Value v = Value::FromRecord(o);
  ASSERT_EQ(v.kind(), Kind::kRecord);
  EXPECT_TRUE(v.is_pointer());
  EXPECT_EQ(v.AsRecord<rec::Outer>(), o.get());
  // Asking for the wrong record type gives null instead of a reinterpreted pointer.
  EXPECT_EQ(v.AsRecord<rec::Inner>(), nullptr);
  EXPECT_EQ(v.TypeName(), "*rec.Outer");

  const tmpl::RecordType* type = v.record_type();
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->name, "rec.Outer");
  EXPECT_EQ(type->Find("Nope"), nullptr);

  // The getter takes the shared object, not a raw pointer, so the value it returns can share
  // ownership of the record.
  Value title = type->Find("Title")->get(v.shared_object());
  ASSERT_EQ(title.kind(), Kind::kString);
  EXPECT_EQ(&title.AsString(), &o->Title);  // no copy

  Value in = type->Find("In")->get(v.shared_object());
  ASSERT_NE(in.AsRecord<rec::Inner>(), nullptr);
  // In is a member held by value: it reads as a record at its address inside the outer one, but
  // not as a pointer.
  EXPECT_FALSE(in.is_pointer());
  EXPECT_EQ(in.AsRecord<rec::Inner>(), &o->In);

  Value ptr = type->Find("Ptr")->get(v.shared_object());
  // A null pointer field still reports that it is a pointer. Only its truth value tells that it is
  // empty.
  EXPECT_TRUE(ptr.is_pointer());
  EXPECT_FALSE(ptr.IsTrue());

  EXPECT_EQ(type->Find("Id")->get(v.shared_object()).AsInt(), 7);
  EXPECT_EQ(type->Find("Tags")->get(v.shared_object()).AsList().size(), 2u);
  EXPECT_EQ(type->Find("Any")->get(v.shared_object()).kind(), Kind::kMap);

  // The field value keeps the record alive on its own.
  o.reset();
  // v owns the record as well, so it has to let go along with o before the title is read again.
  v = Value();
  EXPECT_EQ(title.AsString(), "Hello");
}

TEST(Value, ContainerFieldsBecomeListsAndMaps) {
  auto bag = std::make_shared<rec::Bag>();
  bag->Nums = {1, 2};
  bag->Items = {{"a", 1}, {"b", 2}};
  bag->Counts = {{"x", 3}};
  Value v = Value::FromRecord(bag);
  const tmpl::RecordType* type = v.record_type();
  EXPECT_EQ(type->Find("Nums")->get(v.shared_object()).ToString(), "[1 2]");
  Value items = type->Find("Items")->get(v.shared_object());
  EXPECT_EQ(items.ToString(), "[{a 1} {b 2}]");
  // List elements point into the vector's own storage, so the vector must not be resized while
  // such a value is in use.
  EXPECT_EQ(items.AsList()[1].AsRecord<rec::Inner>(), &bag->Items[1]);
  EXPECT_EQ(type->Find("Counts")->get(v.shared_object()).ToString(), "map[x:3]");
}

}  // namespace
