/*
 * Turns the bytes of one HTTP/2 connection into requests and responses into frames, leaving the
 * framing to nghttp2. Receive drives nghttp2, whose static callbacks reach the Impl through the
 * user pointer and gather headers and body in one Stream per id; the frame that ends a request
 * passes it to the request callback. Respond stores the response in the same Stream and submits
 * it, but its body is read only while TakeOutput pulls frames. Closing a stream erases its entry,
 * so a late answer finds nothing. Start has to succeed before bytes are received or sent.
 */
#include "pkg/http/h2_session.hpp"

#include <nghttp2/nghttp2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace http::h2 {

namespace {

// The protocol counts each header field as its name, its value and 32 bytes.
constexpr std::uint64_t kFieldOverhead = 32;

std::string_view View(const std::uint8_t* bytes, std::size_t length) {
  return {reinterpret_cast<const char*>(bytes), length};
}

// The result points into name and value, so both must outlive the nghttp2 call that takes it.
nghttp2_nv Field(std::string_view name, std::string_view value) {
  // nghttp2 copies the fields it is given; the casts only meet its C signature.
  return {const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(name.data())),
          const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(value.data())),
          name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
}

errors::Error ProtocolError(std::string_view what, int code) {
  return errors::Error{"http2: " + std::string(what) + ": " + nghttp2_strerror(code)};
}

}  // namespace

// Held on the heap by impl_, so the address that Start gives nghttp2 as user data stays the same
// for the life of the session.
struct Session::Impl {
  // Goes from collecting to handed_out to answered; a 413 or 431 skips handed_out. The entry
  // outlives the answer, because ReadBody still takes the response from it.
  struct Stream {
    http::Request request;
    std::string body;  // the request body received so far, handed out with the request
    std::uint64_t header_bytes = 0;
    bool headers_too_large = false;
    bool body_too_large = false;
    bool handed_out = false;  // the request went to the callback
    bool answered = false;
    Response response;
    std::size_t piece = 0;           // the body piece being sent
    std::uint64_t piece_offset = 0;  // bytes of it already sent
  };

  Settings settings;
  RequestCallback on_request;
  nghttp2_session* session = nullptr;
  std::unordered_map<std::int32_t, Stream> streams;
  // Streams with handed_out set and answered unset. HandOut raises it; Answer or OnClose lowers
  // it, whichever comes first.
  std::size_t pending = 0;

  Stream* Find(std::int32_t id) {
    auto found = streams.find(id);
    return found == streams.end() ? nullptr : &found->second;
  }

  void HandOut(std::int32_t id, Stream& stream);
  void Answer(std::int32_t id, Stream& stream, Response response);
  void AnswerPlain(std::int32_t id, Stream& stream, int status, std::string_view text);
  ssize_t ReadBody(std::int32_t id, std::uint8_t* into, std::size_t length, std::uint32_t* flags);

  static int OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* self);
  static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                      std::size_t name_length, const std::uint8_t* value, std::size_t value_length,
                      std::uint8_t flags, void* self);
  static int OnFrame(nghttp2_session*, const nghttp2_frame* frame, void* self);
  static int OnData(nghttp2_session*, std::uint8_t flags, std::int32_t id, const std::uint8_t* data,
                    std::size_t length, void* self);
  static int OnClose(nghttp2_session*, std::int32_t id, std::uint32_t error, void* self);
  static ssize_t OnRead(nghttp2_session*, std::int32_t id, std::uint8_t* into, std::size_t length,
                        std::uint32_t* flags, nghttp2_data_source*, void* self);
};

int Session::Impl::OnBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* self) {
  // Entries are created here alone, for a HEADERS frame that opens a request; the other receive
  // callbacks ignore an id without one.
  if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto& impl = *static_cast<Impl*>(self);
  Stream& stream = impl.streams[frame->hd.stream_id];
  stream.request.version_major = 2;
  stream.request.version_minor = 0;
  return 0;
}

int Session::Impl::OnHeader(nghttp2_session*, const nghttp2_frame* frame,
                            const std::uint8_t* name_bytes, std::size_t name_length,
                            const std::uint8_t* value_bytes, std::size_t value_length, std::uint8_t,
                            void* self) {
  auto& impl = *static_cast<Impl*>(self);
  Stream* stream = impl.Find(frame->hd.stream_id);
  if (stream == nullptr || stream->handed_out) return 0;  // trailers are not kept
  // Counted before the field is stored: ":method" with "GET" adds 7 + 3 + 32 = 42. The sum never
  // shrinks, so once it is over the limit later fields are dropped too, and HandOut answers 431
  // when the request ends.
  stream->header_bytes += name_length + value_length + kFieldOverhead;
  if (stream->header_bytes > impl.settings.max_header_list_bytes) {
    stream->headers_too_large = true;
    stream->request.header.Clear();
    return 0;
  }
  if (stream->headers_too_large) return 0;
  std::string_view name = View(name_bytes, name_length);
  std::string_view value = View(value_bytes, value_length);
  http::Request& request = stream->request;
  if (name == ":method") {
    request.method = value;
  } else if (name == ":path") {
    request.target = value;
  } else if (name == ":authority") {
    request.host = value;
  } else if (name.starts_with(':')) {
    // :scheme is checked by nghttp2; nothing here depends on it.
  } else {
    // Pseudo-header fields come before regular ones in HTTP/2, so :authority, when sent, is
    // already in place here and wins over host.
    if (name == "host" && request.host.empty()) request.host = value;
    request.header.Add(name, value);
  }
  return 0;
}

int Session::Impl::OnFrame(nghttp2_session*, const nghttp2_frame* frame, void* self) {
  auto& impl = *static_cast<Impl*>(self);
  // nghttp2 reports a frame after its fields or data chunks went through OnHeader or OnData, so
  // END_STREAM here means the request is complete. Without a body it comes on HEADERS, otherwise
  // usually on DATA.
  bool ends_request = (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                      (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  if (!ends_request) return 0;
  Stream* stream = impl.Find(frame->hd.stream_id);
  if (stream == nullptr || stream->handed_out || stream->answered) return 0;
  impl.HandOut(frame->hd.stream_id, *stream);
  return 0;
}

int Session::Impl::OnData(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                          std::size_t length, void* self) {
  auto& impl = *static_cast<Impl*>(self);
  Stream* stream = impl.Find(id);
  if (stream == nullptr || stream->answered || stream->handed_out) return 0;
  std::string& body = stream->body;
  // Checked before appending, so the held body never passes the limit: with a limit of 10 and 8
  // bytes held, 2 more are kept and 3 more give 413. After that, answered makes this method drop
  // further chunks and keeps OnFrame from handing the request out.
  if (body.size() + length > impl.settings.max_body_bytes) {
    body.clear();
    stream->body_too_large = true;
    // Answered at once: the peer learns it before it sends the rest.
    impl.AnswerPlain(id, *stream, 413, "413 Request Entity Too Large\n");
    return 0;
  }
  body.append(View(data, length));
  return 0;
}

int Session::Impl::OnClose(nghttp2_session*, std::int32_t id, std::uint32_t, void* self) {
  auto& impl = *static_cast<Impl*>(self);
  Stream* stream = impl.Find(id);
  if (stream == nullptr) return 0;
  // An answered stream already left the count in Answer; this covers one that closes, by a reset
  // for instance, while its handler is still working.
  if (stream->handed_out && !stream->answered) --impl.pending;
  impl.streams.erase(id);
  return 0;
}

ssize_t Session::Impl::OnRead(nghttp2_session*, std::int32_t id, std::uint8_t* into,
                              std::size_t length, std::uint32_t* flags, nghttp2_data_source*,
                              void* self) {
  return static_cast<Impl*>(self)->ReadBody(id, into, length, flags);
}

// Fills the buffer across piece boundaries and keeps its position in the stream for the next call.
// With in-memory pieces of 10 and 20000 bytes and a 16384-byte buffer, the first call copies 10 +
// 16374 bytes, the second the remaining 3626 and sets EOF.
ssize_t Session::Impl::ReadBody(std::int32_t id, std::uint8_t* into, std::size_t length,
                                std::uint32_t* flags) {
  Stream* stream = Find(id);
  if (stream == nullptr) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  std::vector<http::BodyPiece>& body = stream->response.body;
  std::size_t filled = 0;
  while (filled < length && stream->piece < body.size()) {
    http::BodyPiece& piece = body[stream->piece];
    std::uint64_t left = piece.size() - stream->piece_offset;
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, length - filled));
    if (piece.file) {
      // pread leaves the descriptor's own position alone, so answers sharing an open file do not
      // disturb each other. It may return less than asked; take then becomes n and the loop reads
      // on from there.
      ssize_t n = ::pread(piece.file->fd(), into + filled, take,
                          static_cast<off_t>(piece.offset + stream->piece_offset));
      if (n < 0 && errno == EINTR) continue;
      // A file that shrank under the answer ends the stream: a short answer, never a mixture.
      if (n <= 0) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
      take = static_cast<std::size_t>(n);
    } else {
      std::memcpy(into + filled, piece.bytes.data() + stream->piece_offset, take);
    }
    filled += take;
    stream->piece_offset += take;
    if (stream->piece_offset == piece.size()) {
      ++stream->piece;
      stream->piece_offset = 0;
    }
  }
  if (stream->piece == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(filled);
}

void Session::Impl::HandOut(std::int32_t id, Stream& stream) {
  if (stream.headers_too_large) {
    AnswerPlain(id, stream, 431, "431 Request Header Fields Too Large\n");
    return;
  }
  http::Request& request = stream.request;
  // "/a?b=1" gives path "/a" and raw_query "b=1". Without a "?" mark is npos, and substr takes the
  // whole target as the path.
  std::size_t mark = request.target.find('?');
  request.path = request.target.substr(0, mark);
  if (mark != std::string::npos) request.raw_query = request.target.substr(mark + 1);
  request.body = std::move(stream.body);
  // Set before the callback runs, because it may call Respond at once: Respond insists on
  // handed_out, and Answer lowers pending. The request is moved out first for the same reason, and
  // stream is not touched afterwards.
  stream.handed_out = true;
  ++pending;
  http::Request handed = std::move(request);
  on_request(id, std::move(handed));
}

void Session::Impl::AnswerPlain(std::int32_t id, Stream& stream, int status,
                                std::string_view text) {
  Response response;
  response.status = status;
  response.fields = {{"content-type", "text/plain; charset=utf-8"},
                     {"content-length", std::to_string(text.size())}};
  response.body.push_back(http::BodyPiece{std::string(text), nullptr, 0, 0});
  Answer(id, stream, std::move(response));
}

void Session::Impl::Answer(std::int32_t id, Stream& stream, Response response) {
  if (stream.answered) return;
  if (stream.handed_out) --pending;
  stream.answered = true;
  // Stored before the fields are built, since they point into these strings; OnRead also takes the
  // body from here after this method has returned.
  stream.response = std::move(response);
  std::string status = std::to_string(stream.response.status);
  std::vector<nghttp2_nv> fields;
  fields.reserve(stream.response.fields.size() + 1);
  fields.push_back(Field(":status", status));
  for (const auto& [name, value] : stream.response.fields)
    fields.push_back(Field(name, value));
  std::uint64_t body_size = 0;
  for (const http::BodyPiece& piece : stream.response.body)
    body_size += piece.size();
  nghttp2_data_provider provider{};
  provider.read_callback = &Impl::OnRead;
  // Without a provider nghttp2 puts END_STREAM on the HEADERS frame, so an empty body needs no
  // DATA frame.
  nghttp2_submit_response(session, id, fields.data(), fields.size(),
                          body_size > 0 ? &provider : nullptr);
}

Session::Session(Settings settings, RequestCallback on_request) : impl_(std::make_unique<Impl>()) {
  impl_->settings = settings;
  impl_->on_request = std::move(on_request);
}

Session::~Session() {
  // The pointer is still null when Start never ran. impl_ is destroyed after this body, so
  // nghttp2's user data exists until its session is gone.
  if (impl_->session != nullptr) nghttp2_session_del(impl_->session);
}

errors::Result<void> Session::Start() {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Impl::OnBeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Impl::OnHeader);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Impl::OnFrame);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Impl::OnData);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Impl::OnClose);

  nghttp2_option* options = nullptr;
  nghttp2_option_new(&options);
  nghttp2_option_set_max_continuations(options, impl_->settings.max_continuations);
  nghttp2_option_set_stream_reset_rate_limit(options, impl_->settings.reset_burst,
                                             impl_->settings.resets_per_second);
  int created = nghttp2_session_server_new2(&impl_->session, callbacks, impl_.get(), options);
  // The new session keeps its own copy of the callbacks and options, so both are freed before the
  // result is checked, on success and failure alike.
  nghttp2_option_del(options);
  nghttp2_session_callbacks_del(callbacks);
  if (created != 0) return std::unexpected(ProtocolError("session", created));

  const Settings& s = impl_->settings;
  // The window may be at most 2^31 - 1, the protocol's limit; nghttp2 refuses a larger one, so the
  // cast to a signed integer further down cannot turn negative.
  nghttp2_settings_entry entries[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, s.max_concurrent_streams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, s.initial_window_bytes},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, s.max_header_list_bytes},
  };
  int submitted =
      nghttp2_submit_settings(impl_->session, NGHTTP2_FLAG_NONE, entries, std::size(entries));
  if (submitted != 0) return std::unexpected(ProtocolError("settings", submitted));
  // The connection's window grows to match the streams': the default 64 KiB would hold a
  // single upload to a crawl.
  nghttp2_session_set_local_window_size(impl_->session, NGHTTP2_FLAG_NONE, 0,
                                        static_cast<std::int32_t>(s.initial_window_bytes));
  return {};
}

errors::Result<void> Session::Receive(std::string_view bytes) {
  // The callbacks run inside this call, so on_request may be called several times before it
  // returns. None of them pauses nghttp2, so the whole input is consumed unless there is an error.
  ssize_t read = nghttp2_session_mem_recv(
      impl_->session, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (read < 0) return std::unexpected(ProtocolError("receive", static_cast<int>(read)));
  return {};
}

std::string Session::TakeOutput(std::size_t max_bytes) {
  std::string out;
  // The size is tested before each chunk, so the result can pass max_bytes by part of one: with a
  // limit of 100, two chunks of 60 give 120. Each chunk is copied because nghttp2 keeps data valid
  // only until the next send call.
  while (out.size() < max_bytes) {
    const std::uint8_t* data = nullptr;
    ssize_t n = nghttp2_session_mem_send(impl_->session, &data);
    if (n <= 0) break;
    out.append(View(data, static_cast<std::size_t>(n)));
  }
  return out;
}

void Session::Respond(std::int32_t stream, Response response) {
  Impl::Stream* found = impl_->Find(stream);
  // Streams that were answered 413 or 431 here were never handed out and stop at this check; a
  // second answer to the same stream stops in Answer.
  if (found == nullptr || !found->handed_out) return;
  impl_->Answer(stream, *found, std::move(response));
}

void Session::GoAway() {
  // This only queues the frame; it leaves with a later TakeOutput.
  nghttp2_submit_goaway(impl_->session, NGHTTP2_FLAG_NONE,
                        nghttp2_session_get_last_proc_stream_id(impl_->session), NGHTTP2_NO_ERROR,
                        nullptr, 0);
}

bool Session::Finished() const {
  return nghttp2_session_want_read(impl_->session) == 0 &&
         nghttp2_session_want_write(impl_->session) == 0;
}

std::size_t Session::PendingRequests() const {
  return impl_->pending;
}

}  // namespace http::h2
