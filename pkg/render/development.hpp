#pragma once

#include <string>

namespace render {

// Development mode (VORN_DEV=1), started after the router exists and before the server: watches
// dir, and after a change of a page, partial or layout template or of an image (settled for
// 40 ms, or VORN_DEV_SETTLE_MS) regenerates the pages in this process under the pages lock, removes the generated
// scripts no template references any more, prints one line with the outcome and announces it on
// the events path, where the pages' reload script waits. Outside development mode it does
// nothing. A watch that cannot be set up is printed as one line; the pages are served as usual.
void StartDevelopmentMode(const std::string& dir);

// One regeneration as development mode runs it after a change.
void Regenerate(const std::string& dir);

}  // namespace render
