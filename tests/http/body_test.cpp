// RequestBody over bytes in memory and over a source: limits, pieces and the shared memory
// bound, without a server.
#include "pkg/http/body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Hands out text in pieces of at most three bytes; Hold allows budget bytes at once.
class FakeSource : public http::BodySource {
 public:
  // The budget stands for the memory bound that bodies share; a test sets it below the text's size
  // to make Hold fail.
  FakeSource(std::string text, std::size_t budget) : text_(std::move(text)), budget_(budget) {}
  errors::Result<std::size_t> Read(std::span<char> into) override {
    // The three-byte cap forces callers to loop: "hello" comes as 3, then 2, then 0 bytes, and
    // that 0 marks the end of the text.
    std::size_t n = std::min({into.size(), text_.size() - at_, std::size_t{3}});
    std::memcpy(into.data(), text_.data() + at_, n);
    at_ += n;
    return n;
  }
  void Refused(std::string_view why) override { refused = why; }
  // A refused Hold leaves the count unchanged, so only granted bytes have to be given back through
  // Unhold.
  bool Hold(std::size_t bytes) override {
    if (held + bytes > budget_) return false;
    held += bytes;
    return true;
  }
  // The count is unsigned: giving back more than was held would wrap to a huge number and fail the
  // checks for 0.
  void Unhold(std::size_t bytes) override { held -= bytes; }

  std::string refused;
  std::size_t held = 0;

 private:
  std::string text_;
  std::size_t at_ = 0;
  std::size_t budget_;
};

TEST(RequestBody, ReadsWholeOrInPiecesWithinItsLimit) {
  struct Case {
    std::string name;
    std::string text;
    bool declared;  // the length is known before reading
    std::uint64_t limit;
    std::string expected;  // the body, or the failure message
  };
  // Six bytes against a limit of 5 must fail the same way whether the length was declared or only
  // shows while reading. An empty body passes even a limit of 0.
  const Case cases[] = {
      {"declared, within", "hello", true, 5, "hello"},
      {"declared, past", "hello!", true, 5, std::string(http::kBodyTooLarge)},
      {"chunked, within", "hello", false, 5, "hello"},
      {"chunked, past", "hello!", false, 5, std::string(http::kBodyTooLarge)},
      {"empty", "", false, 0, ""},
  };
  for (const auto& c : cases) {
    auto source = std::make_shared<FakeSource>(c.text, 1 << 20);
    std::optional<std::uint64_t> length;
    if (c.declared) length = c.text.size();
    http::RequestBody body(source, length, 1 << 20);
    body.SetLimit(c.limit);
    auto all = body.ReadAll();
    EXPECT_EQ(all ? *all : all.error().message, c.expected) << c.name;
    bool past = c.expected == http::kBodyTooLarge;
    EXPECT_EQ(body.TooLarge(), past) << c.name;
    // The source hears of a refusal exactly when the body was too large; otherwise Refused was not
    // called and the text is still empty.
    EXPECT_EQ(source->refused, past ? std::string(http::kBodyTooLarge) : "") << c.name;
    EXPECT_EQ(source->held, 0u) << c.name;  // nothing stays held once ReadAll returned
  }
}

TEST(RequestBody, LimitNeverPassesTheHardLimit) {
  auto source = std::make_shared<FakeSource>(std::string(20, 'x'), 1 << 20);
  http::RequestBody body(source, std::nullopt, 10);
  body.SetLimit(100);
  EXPECT_EQ(body.Limit(), 10u);
  EXPECT_FALSE(body.ReadAll());
  EXPECT_TRUE(body.TooLarge());
}

TEST(RequestBody, ReadAllFailsWhenTheSharedBoundIsReached) {
  // 200 KiB of text against a budget of 100 KiB, with a hard limit of 1 MiB that the text cannot
  // reach, so only Hold can end the read.
  auto source = std::make_shared<FakeSource>(std::string(200 << 10, 'x'), 100 << 10);
  http::RequestBody body(source, std::nullopt, 1 << 20);
  auto all = body.ReadAll();
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, http::kBodyMemoryExhausted);
  EXPECT_EQ(source->refused, http::kBodyMemoryExhausted);
  // Running out of shared memory is a different failure from passing the limit, and what was
  // granted before the refusal is given back.
  EXPECT_FALSE(body.TooLarge());
  EXPECT_EQ(source->held, 0u);
}

TEST(RequestBody, TextInMemoryReadsLikeAnyBody) {
  http::RequestBody body = std::string("abcdef");
  EXPECT_TRUE(body.Present());
  EXPECT_EQ(body.Length(), 6u);
  char piece[4];
  auto n = body.Read(piece);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(piece, *n), "abcd");
  // ReadAll returns only what earlier reads left over: 6 bytes minus the 4 in piece. The "?" would
  // show a failed read.
  EXPECT_EQ(body.ReadAll().value_or("?"), "ef");
  EXPECT_TRUE(body.Finished());
  EXPECT_FALSE(http::RequestBody().Present());
}

}  // namespace
