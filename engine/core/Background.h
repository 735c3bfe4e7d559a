#pragma once
// Threads for background work (decodes, parses) that the process owns: none is ever detached, so
// none can still be running while the runtime or the globals it uses are torn down at exit.
#include <functional>

namespace engine {

// Starts `work` on its own thread. Any thread.
void startBackground(std::function<void()> work);
// Waits until every background work started so far (and what it started) has ended and its
// thread is joined. The runtime calls it when it goes; not from background work itself.
void joinBackgroundWork();
// How many background works have not ended yet.
int backgroundWorkRunning();

} // namespace engine
