#pragma once

// The page scripts, embedded from native/shell/scripts at build time.

namespace zorva::shell::gtk::scripts {

extern const char* const bridge;
extern const char* const drag_regions;
extern const char* const dialog;
extern const char* const opener;
extern const char* const tooltips;

} // namespace zorva::shell::gtk::scripts
