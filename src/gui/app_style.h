#pragma once
// The application's style: the platform's own, with one picture made when it is first drawn
// rather than at start.

namespace velmora {

// Wraps the application's current style. Call once, after the application object exists and
// before the first window.
void UseApplicationStyle();

}  // namespace velmora
