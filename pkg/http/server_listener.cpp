/*
 * Turns a listen address into an open, bound and listening acceptor. BindAndListen splits the
 * address at its last colon, lets ParsePort judge the port, and binds either the given IP or, for
 * an empty host, an IPv6 socket that takes IPv4 as well. Errors come back as results with the
 * address in the text, and a failed bind or listen closes the acceptor first.
 */
#include "pkg/http/server_listener.hpp"

#include <cerrno>

namespace http::detail {

namespace {

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// The port as a number, or -1 when out of range, -2 when not a number.
int ParsePort(std::string_view text) {
  // A sign is accepted: "+80" gives 80 and "-0" gives 0, but "-5" gives -1 and a lone "+" gives
  // -2.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return -2;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -2;
    value = value * 10 + (c - '0');
    // Holding the value at 65536 prevents overflow on long input while the remaining characters
    // are still checked: "70000" gives -1, "70000x" gives -2.
    if (value > 65535) value = 65536;
  }
  if (negative && value != 0) return -1;
  return value > 65535 ? -1 : static_cast<int>(value);
}

}  // namespace

errors::Result<void> BindAndListen(tcp::acceptor& acceptor, const std::string& address) {
  auto fail = [&](std::string what) {
    return errors::Fail("listen tcp " + address + ": " + std::move(what));
  };
  // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080".
  std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return fail("missing port in address");
  std::string host = address.substr(0, colon);
  int port = ParsePort(std::string_view(address).substr(colon + 1));
  if (port == -2) return fail("unknown port");
  if (port < 0) return fail("invalid port");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // make_address reads only numeric addresses and looks up no names, so this one name is mapped by
  // hand.
  if (host == "localhost") host = "127.0.0.1";

  error_code ec;
  tcp::endpoint endpoint;
  bool dual_stack = host.empty();
  if (dual_stack) {
    endpoint = tcp::endpoint(tcp::v6(), static_cast<unsigned short>(port));
  } else {
    auto ip = asio::ip::make_address(host, ec);
    if (ec) return fail("lookup " + host + ": no such host");
    endpoint = tcp::endpoint(ip, static_cast<unsigned short>(port));
  }

  auto open_and_bind = [&](const tcp::endpoint& at, bool v6_any) -> error_code {
    error_code e;
    // The IPv4 retry comes through here with the acceptor still open from the first attempt.
    if (acceptor.is_open()) acceptor.close(e);
    acceptor.open(at.protocol(), e);
    if (e) return e;
    acceptor.set_option(tcp::acceptor::reuse_address(true), e);
    // Must be set before bind; it lets the IPv6 socket accept IPv4 clients too.
    if (v6_any) acceptor.set_option(asio::ip::v6_only(false), e);
    acceptor.bind(at, e);
    return e;
  };
  ec = open_and_bind(endpoint, dual_stack);
  // Only errors that point to missing IPv6 lead to the retry; a port already in use is reported as
  // it is.
  if (dual_stack && (ec == asio::error::address_family_not_supported ||
                     ec.value() == EADDRNOTAVAIL || ec.value() == EPROTONOSUPPORT)) {
    ec = open_and_bind(tcp::endpoint(tcp::v4(), static_cast<unsigned short>(port)), false);
  }
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return fail("bind: " + LowerFirst(ec.message()));
  }
  acceptor.listen(SOMAXCONN, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    return fail("listen: " + LowerFirst(ec.message()));
  }
  acceptor.non_blocking(true, ec);
  return {};
}

}  // namespace http::detail
