#pragma once

namespace app {

// Generates the application's pages under app/.
void Init();
// Registers the application's middleware chain.
void Middleware();
// Registers the application's routes with the roles each requires.
void Routes();

}  // namespace app
