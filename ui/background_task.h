// SPDX-License-Identifier: MIT
// RunInBackground: disk work that may stall (a volume's size, a folder's
// listing) runs on a worker thread, and its end comes back to the window's
// thread, which never waits for it. A task that never ends costs its thread
// and nothing else.
#ifndef HEXLOOM_UI_BACKGROUND_TASK_H_
#define HEXLOOM_UI_BACKGROUND_TASK_H_

#include <functional>

class QObject;

namespace hexloom {

// Runs `work` on a thread of its own and then `done` on the window's thread,
// unless `context` has been destroyed by then. `work` must own, or share,
// everything it touches: it may outlive `context`.
void RunInBackground(QObject* context, std::function<void()> work, std::function<void()> done);

}  // namespace hexloom

#endif  // HEXLOOM_UI_BACKGROUND_TASK_H_
