/*
 * Splits a multipart/form-data body into parts as it arrives, in pieces that may break anywhere.
 * Feed appends each piece to pending_ and runs Step until it can go no further; the state picks
 * the method that looks for the delimiter, the end of its line, the head or the part data. A part
 * reaches the sink as OnPartBegin, then OnPartData zero or more times, then OnPartEnd. Finish has
 * to be called after the last piece, as only it reports a body that was cut short.
 */
#include "pkg/form/multipart.hpp"

#include <cstring>

#include "pkg/form/media_type.hpp"

namespace form {

namespace {

constexpr std::string_view kCRLF = "\r\n";

// The last element of a file name as browsers send it: some send the whole client path, with
// either separator. Keeping only the last element means no handler can be led outside its
// directory by a name.
std::string BaseName(std::string_view name) {
  // "C:\docs\a.txt" comes out as "a.txt"; a name that ends in a separator, or is "." or "..",
  // comes out empty.
  std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name == "." || name == "..") return {};
  return std::string(name);
}

std::size_t Find(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return std::string_view::npos;
  const void* at = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
  if (at == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data());
}

}  // namespace

errors::Result<std::string> FormDataBoundary(std::string_view content_type) {
  auto media = ParseMediaType(content_type);
  if (!media) return std::unexpected(media.error());
  if (media->type != "multipart/form-data") {
    return errors::Fail("multipart: not multipart/form-data: " + media->type);
  }
  std::string_view boundary = media->Param("boundary");
  if (boundary.empty()) return errors::Fail("multipart: no boundary");
  if (boundary.size() > 70 || boundary.find_first_of("\r\n") != std::string_view::npos) {
    return errors::Fail("multipart: invalid boundary");
  }
  return std::string(boundary);
}

errors::Result<PartHead> ParsePartHead(std::string_view block) {
  PartHead head;
  std::string name;
  std::string value;
  // A field is added only when the next one starts or the block ends, since folded lines may still
  // lengthen its value. An empty name means that none is waiting.
  auto flush = [&] {
    if (name.empty()) return;
    head.header.Add(name, http::TrimBlanks(value));
    name.clear();
    value.clear();
  };
  while (!block.empty()) {
    std::size_t end = block.find(kCRLF);
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line continues the field before it.
      if (name.empty()) return errors::Fail("multipart: malformed part header");
      value += ' ';
      value += http::TrimBlanks(line);
      continue;
    }
    flush();
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !http::IsToken(line.substr(0, colon))) {
      return errors::Fail("multipart: malformed part header");
    }
    name = std::string(line.substr(0, colon));
    value = std::string(http::TrimBlanks(line.substr(colon + 1)));
  }
  flush();

  auto disposition = ParseMediaType(head.header.Get("Content-Disposition"));
  if (!disposition || disposition->type != "form-data") {
    return errors::Fail("multipart: part without a form-data Content-Disposition");
  }
  head.name = std::string(disposition->Param("name"));
  // Presence decides, not content: browsers send filename="" for a file input left empty, and that
  // part still counts as a file.
  head.is_file = disposition->HasParam("filename");
  if (head.is_file) head.filename = BaseName(disposition->Param("filename"));
  head.content_type = std::string(head.header.Get("Content-Type"));
  return head;
}

MultipartParser::MultipartParser(std::string_view boundary, MultipartSink& sink,
                                 MultipartLimits limits)
    : delimiter_("\r\n--" + std::string(boundary)), sink_(sink), limits_(limits) {
  // The first boundary may open the body without a line break before it.
  pending_ = kCRLF;
}

// Makes the failure permanent: later calls to Feed and Finish return the same message, and the
// bytes held so far are dropped.
errors::Result<> MultipartParser::Fail(std::string message) {
  state_ = State::kFailed;
  failure_ = std::move(message);
  pending_.clear();
  return errors::Fail(failure_);
}

errors::Result<> MultipartParser::Feed(std::string_view piece) {
  if (state_ == State::kFailed) return errors::Fail(failure_);
  if (state_ == State::kDone) return {};  // the epilogue is ignored
  pending_.append(piece);
  // One piece can complete several steps, so the loop runs on while Step returns true; false means
  // that more bytes are needed or the body has ended.
  for (;;) {
    auto stepped = Step();
    if (!stepped) return Fail(stepped.error().message);
    if (!*stepped) break;
  }
  return {};
}

errors::Result<> MultipartParser::Finish() {
  if (state_ == State::kFailed) return errors::Fail(failure_);
  if (state_ != State::kDone) return Fail("multipart: body ended before the final boundary");
  return {};
}

errors::Result<bool> MultipartParser::Step() {
  switch (state_) {
    case State::kPreamble:
      return StepPreamble();
    case State::kAfterDelimiter:
      return StepAfterDelimiter();
    case State::kHead:
      return StepHead();
    case State::kBody:
      return StepBody();
    case State::kDone:
      pending_.clear();
      return false;
    case State::kFailed:
      return errors::Fail(failure_);
  }
  return false;
}

errors::Result<bool> MultipartParser::StepPreamble() {
  // With the boundary "abc" the delimiter is 7 bytes, so 10 bytes without a match shrink to the
  // last 6, enough to recognise a delimiter split between two pieces.
  std::size_t at = Find(pending_, delimiter_);
  if (at == std::string::npos) {
    // Keep what could be the start of a delimiter; the rest is preamble, which says nothing.
    if (pending_.size() >= delimiter_.size())
      pending_.erase(0, pending_.size() - delimiter_.size() + 1);
    return false;
  }
  pending_.erase(0, at + delimiter_.size());
  state_ = State::kAfterDelimiter;
  return true;
}

// After a delimiter: "--" ends the body; otherwise blanks may pad the line up to its CRLF.
errors::Result<bool> MultipartParser::StepAfterDelimiter() {
  // It takes two bytes to tell the closing "--" from padding or a CRLF.
  if (pending_.size() < 2) return false;
  if (pending_.starts_with("--")) {
    state_ = State::kDone;
    pending_.clear();
    return false;
  }
  std::size_t i = 0;
  while (i < pending_.size() && (pending_[i] == ' ' || pending_[i] == '\t'))
    ++i;
  // The cap keeps endless padding from piling up in pending_ while the CRLF is awaited.
  if (i > 256) return errors::Fail("multipart: malformed boundary line");
  if (pending_.size() < i + 2) return false;
  if (pending_.compare(i, 2, kCRLF) != 0) {
    return errors::Fail("multipart: malformed boundary line");
  }
  pending_.erase(0, i + 2);
  if (++parts_ > limits_.max_parts) return errors::Fail("multipart: too many parts");
  state_ = State::kHead;
  return true;
}

errors::Result<bool> MultipartParser::StepHead() {
  std::size_t end;
  std::size_t skip;
  // A CRLF right away means an empty head. Searching for the blank line instead could run on into
  // the part's data.
  if (pending_.starts_with(kCRLF)) {
    end = 0;
    skip = 2;
  } else {
    std::size_t at = Find(pending_, "\r\n\r\n");
    if (at == std::string::npos) {
      // Checked while the blank line has yet to come, so that an endless head cannot grow pending_
      // piece after piece; the check further down covers a head whose end has been found.
      if (pending_.size() > limits_.max_head_bytes) {
        return errors::Fail("multipart: part header block too large");
      }
      return false;
    }
    end = at;
    skip = at + 4;
  }
  if (end > limits_.max_head_bytes) return errors::Fail("multipart: part header block too large");
  auto head = ParsePartHead(std::string_view(pending_).substr(0, end));
  if (!head) return std::unexpected(head.error());
  pending_.erase(0, skip);
  if (auto begun = sink_.OnPartBegin(*head); !begun) return std::unexpected(begun.error());
  state_ = State::kBody;
  return true;
}

errors::Result<bool> MultipartParser::StepBody() {
  std::string_view data = pending_;
  std::size_t at = Find(data, delimiter_);
  if (at != std::string_view::npos) {
    // At offset 0 the part is empty or its data has already gone out, so the sink gets no empty
    // call.
    if (at > 0) {
      if (auto sent = sink_.OnPartData(data.substr(0, at)); !sent) {
        return std::unexpected(sent.error());
      }
    }
    if (auto ended = sink_.OnPartEnd(); !ended) return std::unexpected(ended.error());
    pending_.erase(0, at + delimiter_.size());
    state_ = State::kAfterDelimiter;
    return true;
  }
  // Everything but a possible beginning of the delimiter at the end is part data.
  if (data.size() < delimiter_.size()) return false;
  // With a 7-byte delimiter and 100 bytes held, 94 go out and 6 stay. The view points into
  // pending_, so the erase must wait until the sink has had the bytes.
  std::size_t safe = data.size() - (delimiter_.size() - 1);
  if (auto sent = sink_.OnPartData(data.substr(0, safe)); !sent) {
    return std::unexpected(sent.error());
  }
  pending_.erase(0, safe);
  return false;
}

}  // namespace form
