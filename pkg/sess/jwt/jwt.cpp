#include "pkg/sess/jwt/jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <array>

#include "pkg/logger/writer.hpp"
#include "pkg/sess/base64/base64url.hpp"
#include "pkg/sess/jwt/header.hpp"

namespace sess::jwt {

namespace {

constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";
constexpr std::size_t kMacLength = 32;

using Mac = std::array<unsigned char, kMacLength>;

// An HMAC-SHA-256 context kept keyed: setting up the algorithm and the key costs more than
// hashing a session token, and the key hardly ever changes.
class ThreadMac {
 public:
  ThreadMac() {
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (hmac != nullptr) ctx_ = EVP_MAC_CTX_new(hmac);
    EVP_MAC_free(hmac);
  }
  ~ThreadMac() {
    EVP_MAC_CTX_free(ctx_);
    OPENSSL_cleanse(key_.data(), key_.size());
  }
  ThreadMac(const ThreadMac&) = delete;
  ThreadMac& operator=(const ThreadMac&) = delete;

  bool HasKey(std::string_view key) const { return keyed_ && key == key_; }

  bool Compute(std::string_view key, std::string_view message, Mac& mac) {
    if (ctx_ == nullptr) return false;
    if (!keyed_ || key != key_) {
      if (!Init(key)) return false;
    } else if (EVP_MAC_init(ctx_, nullptr, 0, nullptr) != 1) {
      return false;
    }
    std::size_t length = 0;
    return EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1 &&
           EVP_MAC_final(ctx_, mac.data(), &length, mac.size()) == 1 && length == mac.size();
  }

 private:
  bool Init(std::string_view key) {
    // OpenSSL reads a null key as "keep the old key"; an empty key must still be a key.
    static const unsigned char kEmpty = 0;
    const unsigned char* bytes =
        key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0),
                           OSSL_PARAM_construct_end()};
    keyed_ = EVP_MAC_init(ctx_, bytes, key.size(), params) == 1;
    OPENSSL_cleanse(key_.data(), key_.size());
    key_.assign(keyed_ ? key : std::string_view());
    return keyed_;
  }

  EVP_MAC_CTX* ctx_ = nullptr;
  bool keyed_ = false;
  std::string key_;
};

// OpenSSL frees its state, and every thread's, at exit unless told not to; a thread that ends
// after that (a server thread finishing a request while the process exits) would then free its
// contexts a second time. The process's memory goes with the process anyway.
[[maybe_unused]] const bool openssl_kept_at_exit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Two contexts per thread, so that verifying with the current and the previous key during a
// key change does not set up a key on every token. The one not used last is re-keyed.
ThreadMac& ContextFor(std::string_view key) {
  thread_local ThreadMac contexts[2];
  thread_local int last = 0;
  if (!contexts[last].HasKey(key)) {
    last = 1 - last;
  }
  return contexts[last];
}

Mac HmacSHA256(std::string_view key, std::string_view message) {
  Mac mac{};
  if (!ContextFor(key).Compute(key, message, mac)) {
    // Only when OpenSSL cannot set up a context at all: the one-shot form still works.
    static const unsigned char kEmpty = 0;
    const void* key_bytes = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
    unsigned int length = 0;
    HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(),
         &length);
  }
  return mac;
}

// The encoded header, computed once.
const std::string& EncodedHeader() {
  static const std::string header = base64::EncodeURL(kHeader);
  return header;
}

// Splits at the two dots of a compact token; any other number of dots is a rejection.
bool SplitToken(std::string_view token, std::string_view parts[3]) {
  std::size_t first = token.find('.');
  if (first == std::string_view::npos) return false;
  std::size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos) return false;
  if (token.find('.', second + 1) != std::string_view::npos) return false;
  parts[0] = token.substr(0, first);
  parts[1] = token.substr(first + 1, second - first - 1);
  parts[2] = token.substr(second + 1);
  return true;
}

errors::Result<std::string> DecodeSegment(std::string_view segment) {
  auto bytes = base64::DecodeCanonicalURL(segment);
  if (!bytes) {
    logger::Out().Write("ERROR: " + bytes.error().message);
  }
  return bytes;
}

}  // namespace

errors::Result<std::string> Encode(std::string_view jsonStr, std::string_view key) {
  std::string token = EncodedHeader();
  token += '.';
  token += base64::EncodeURL(jsonStr);
  Mac mac = HmacSHA256(key, token);
  token += '.';
  token +=
      base64::EncodeURL(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
  return token;
}

errors::Result<std::string> Decode(std::string_view tokenStr, std::string_view key) {
  const std::string_view keys[] = {key};
  return Decode(tokenStr, keys);
}

errors::Result<std::string> Decode(std::string_view tokenStr,
                                   std::span<const std::string_view> keys) {
  std::string_view parts[3];
  if (!SplitToken(tokenStr, parts)) {
    return errors::Fail("token contains an invalid number of segments");
  }
  auto signature = DecodeSegment(parts[2]);
  if (!signature) return std::unexpected(signature.error());

  std::string_view signing_input = tokenStr.substr(0, parts[0].size() + 1 + parts[1].size());
  bool same = false;
  for (std::string_view key : keys) {
    Mac expected = HmacSHA256(key, signing_input);
    same = signature->size() == expected.size() &&
           CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) == 0;
    if (same) break;
  }
  if (!same) return errors::Fail("signature don't match");

  // Read only once the signature matched, like the payload; the header Encode writes is known.
  if (parts[0] != EncodedHeader()) {
    auto header = DecodeSegment(parts[0]);
    if (!header) return std::unexpected(header.error());
    if (!IsAcceptedHeader(*header)) return errors::Fail("token header is not an HS256 header");
  }
  return DecodeSegment(parts[1]);
}

}  // namespace sess::jwt
