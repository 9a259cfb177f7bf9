// Between the drive layer's own files only.
#pragma once

namespace quillon::detail {

// Forgets the bound entry points and the status text (the library, once
// loaded, stays loaded).
void forget_aspi_manager();

}  // namespace quillon::detail
