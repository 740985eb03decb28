#pragma once

// The parts of Asio the server is built on, with the names its files use.

// <utility> before Asio: g++ 12 needs it for Asio's headers.
#include <utility>

// Asio's fences are not understood by ThreadSanitizer builds, which g++ reports as a warning;
// the fences are Asio's own business.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

namespace http::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

}  // namespace http::detail
