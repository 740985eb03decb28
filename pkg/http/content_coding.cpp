/*
 * Picks a response's coding from the request's Accept-Encoding and tells which media types are
 * worth coding. ReadOffer splits the list at commas, reads each weight through ParseQValue and
 * folds the results into an Offer, from which ChooseContentCoding takes the winner. Weights are
 * whole thousandths, so they compare exactly as integers. Nothing is kept between calls.
 */
#include "pkg/http/content_coding.hpp"

#include <optional>

#include "pkg/http/header.hpp"

namespace http {

namespace {

// A q-value ("1", "0.5", "0.000"), in thousandths; nothing when malformed.
std::optional<int> ParseQValue(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int whole = text[0] - '0';
  text.remove_prefix(1);
  if (text.empty()) return whole * 1000;
  // Four characters are the dot and at most three digits, so "0.1234" is malformed, while "1."
  // passes with no digits.
  if (text[0] != '.' || text.size() > 4) return std::nullopt;
  int thousandths = 0;
  int digits = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    thousandths = thousandths * 10 + (c - '0');
    ++digits;
  }
  // Scales a short fraction up: "0.5" leaves 5 after one digit, and two more rounds make it 500.
  for (; digits < 3; ++digits)
    thousandths *= 10;
  // No weight exceeds 1, so "1.000" is accepted and "1.001" is not.
  if (whole == 1 && thousandths != 0) return std::nullopt;
  return whole * 1000 + thousandths;
}

// The q-values the list gives, by coding; -1 where it names none.
struct Offer {
  // -1 is distinct from an explicit 0: a br or gzip left at -1 falls back to "*", one at 0 stays
  // refused.
  int br = -1;
  int gzip = -1;
  int identity = -1;
  int any = -1;
};

Offer ReadOffer(std::string_view list) {
  Offer offer;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view element = TrimBlanks(list.substr(0, comma));
    // Advancing before the checks lets each continue below skip its element without looping on it
    // again.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    size_t semicolon = element.find(';');
    std::string_view coding = TrimBlanks(element.substr(0, semicolon));
    if (coding.empty()) continue;
    int q = 1000;
    if (semicolon != std::string_view::npos) {
      std::string_view parameter = TrimBlanks(element.substr(semicolon + 1));
      if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q')) continue;
      parameter = TrimBlanks(parameter.substr(1));
      if (parameter.empty() || parameter[0] != '=') continue;
      auto parsed = ParseQValue(TrimBlanks(parameter.substr(1)));
      if (!parsed) continue;
      q = *parsed;
    }
    int* slot = nullptr;
    if (EqualFold(coding, "br")) {
      slot = &offer.br;
    } else if (EqualFold(coding, "gzip") || EqualFold(coding, "x-gzip")) {
      slot = &offer.gzip;
    } else if (EqualFold(coding, "identity")) {
      slot = &offer.identity;
    } else if (coding == "*") {
      slot = &offer.any;
    }
    // A coding listed twice keeps its highest weight; starting from -1 lets a q of 0 be recorded
    // too.
    if (slot != nullptr && q > *slot) *slot = q;
  }
  return offer;
}

std::string_view MediaType(std::string_view content_type) {
  return TrimBlanks(content_type.substr(0, content_type.find(';')));
}

}  // namespace

std::string_view CodingToken(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::kBrotli:
      return "br";
    case ContentCoding::kGzip:
      return "gzip";
    case ContentCoding::kIdentity:
      break;
  }
  return {};
}

ContentCoding ChooseContentCoding(std::string_view accept_encoding) {
  Offer offer = ReadOffer(accept_encoding);
  // With "gzip;q=0, *" br takes 1000 from "*" while gzip keeps its 0, so br is chosen.
  int br = offer.br >= 0 ? offer.br : offer.any;
  int gzip = offer.gzip >= 0 ? offer.gzip : offer.any;
  // Identity is preferred only when the list names it above the others; it is also what
  // goes out when nothing else is acceptable, excluded or not.
  int best = br >= gzip ? br : gzip;
  if (best <= 0 || offer.identity > best) return ContentCoding::kIdentity;
  return br >= gzip ? ContentCoding::kBrotli : ContentCoding::kGzip;
}

bool IsCompressibleType(std::string_view content_type) {
  std::string_view type = MediaType(content_type);
  auto is = [&](std::string_view name) { return EqualFold(type, name); };
  if (type.size() > 5 && EqualFold(type.substr(0, 5), "text/")) return true;
  // The size check also keeps the subtractions below from wrapping around on a short type.
  if (type.size() > 5 && (EqualFold(type.substr(type.size() - 5), "+json") ||
                          EqualFold(type.substr(type.size() - 4), "+xml"))) {
    return true;
  }
  return is("application/javascript") || is("application/json") || is("application/xml") ||
         is("image/svg+xml") || is("application/wasm");
}

}  // namespace http
