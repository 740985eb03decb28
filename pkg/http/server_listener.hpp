#pragma once

// The server's listening socket: the listen address read and bound.

#include <string>

#include "pkg/errors/error.hpp"
#include "pkg/http/server_asio.hpp"

namespace http::detail {

// Opens, binds and listens on address ("host:port", ":port", "[v6]:port", "localhost:port";
// an empty host is every interface, dual stack where IPv6 exists). Failures read like
// "listen tcp :70000: invalid port" or "listen tcp :3000: bind: address already in use".
errors::Result<void> BindAndListen(tcp::acceptor& acceptor, const std::string& address);

}  // namespace http::detail
