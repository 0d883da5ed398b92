#pragma once

namespace holm {

// Makes the root view reach assistive technology as what it is, the
// application's window (Qt gives a plain widget the role of a filler); its
// name is its title, as for every window. Installed once; later calls do
// nothing.
void installContentViewAccessible();

} // namespace holm
