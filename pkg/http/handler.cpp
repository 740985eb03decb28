#include "pkg/http/handler.hpp"

#include <unistd.h>

namespace http {

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace http
