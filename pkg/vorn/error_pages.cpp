/*
 * Holds one replaceable answer for each status in kPageStatuses and runs it on demand.
 * SetErrorPage fills a slot during start-up, HasErrorPage asks whether it is filled, and
 * RunErrorPage clears the headers of the replaced body before calling the page. RedirectToLogin
 * and JSONErrorPage build ready-made pages to register.
 */
#include "pkg/vorn/error_pages.hpp"

#include <array>

#include "pkg/http/status.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/vorn/router.hpp"

namespace vorn {

namespace {

// A status's position here is its slot in Pages: 404 sits at 1.
constexpr std::array<int, 4> kPageStatuses = {403, 404, 405, 500};

// Written during start-up only, read without locks afterwards.
std::array<ErrorPage, kPageStatuses.size()>& Pages() {
  static std::array<ErrorPage, kPageStatuses.size()> pages;
  return pages;
}

int SlotOf(int status) {
  for (std::size_t i = 0; i < kPageStatuses.size(); ++i) {
    if (kPageStatuses[i] == status) return static_cast<int>(i);
  }
  return -1;
}

// Escapes everything but unreserved bytes, so the value is safe anywhere in a query.
std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      // The high half of the byte comes first: a slash is 0x2F and becomes %2F.
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace

void SetErrorPage(int status, ErrorPage page) {
  int slot = SlotOf(status);
  if (slot < 0) {
    logger::Fatal("vorn: no error page can answer status " + std::to_string(status));
  }
  if (RouterFrozen()) logger::Fatal("vorn: SetErrorPage called after serving started");
  // A second registration replaces the first, and an empty function leaves the status without a
  // page.
  Pages()[static_cast<std::size_t>(slot)] = std::move(page);
}

bool HasErrorPage(int status) {
  int slot = SlotOf(status);
  // The slot is tested first, since -1 cast to size_t would index far past the array.
  return slot >= 0 && Pages()[static_cast<std::size_t>(slot)] != nullptr;
}

void RunErrorPage(int status, Req& req, Res res) {
  int slot = SlotOf(status);
  if (slot < 0 || !Pages()[static_cast<std::size_t>(slot)]) return;
  // The replaced answer's body is gone, and with it what described it.
  http::Header& header = res.w->header();
  header.Del("Content-Type");
  header.Del("Content-Length");
  header.Del("X-Content-Type-Options");
  header.Del("Content-Disposition");
  Pages()[static_cast<std::size_t>(slot)](req, res, status);
  // A status the page chose itself, such as the 303 of RedirectToLogin, stays.
  if (res.w->Status() == 0) res.w->WriteHeader(status);
}

ErrorPage RedirectToLogin(std::string url) {
  return [url = std::move(url)](Req& req, Res res, int) {
    std::string target = url;
    // A url that already has a query is extended with an ampersand: for the path /admin,
    // /login?a=1 becomes /login?a=1&next=%2Fadmin.
    target += url.find('?') == std::string::npos ? '?' : '&';
    target += "next=" + QueryEscape(req.Path);
    res.Redirect(target, 303);
  };
}

ErrorPage JSONErrorPage() {
  return [](Req&, Res res, int status) {
    tmpl::Map body;
    body.emplace("error", tmpl::Value(std::string(http::StatusText(status))));
    body.emplace("status", tmpl::Value(status));
    res.JSON(status, tmpl::Value(std::move(body)));
  };
}

void ResetErrorPagesForTesting() {
  for (ErrorPage& page : Pages())
    page = nullptr;
}

}  // namespace vorn
