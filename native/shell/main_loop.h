#pragma once

#include "core/task.h"

namespace zorva::shell {

// The thread that owns the windows and web views. post() may be called from any thread; the task
// runs later on the main loop, never inside post().
class MainLoop {
public:
    virtual ~MainLoop() = default;
    virtual void post(core::Task task) = 0;
};

} // namespace zorva::shell
