#pragma once

// Start-up: the process entry and the assembly of the application.

namespace zorva::app {

struct RunOptions {
    bool automation = false; // let WebKitWebDriver drive the main window (tests only)
};

// The process entry. `--version` prints the version text and ends; `--automation` starts the
// application in automation mode. Any other argument is ignored.
int app_entry(int argc, char** argv);

// Assembles and runs the application; the process ends when the event loop ends (with the loop's
// exit code) or with status 101 when start-up fails.
[[noreturn]] void run(RunOptions options);

} // namespace zorva::app
