/*
 * Keeps the bound entry points in one value that the setter overwrites and the getter returns by
 * reference.
 */
#include "drive/aspi_entry_points.h"

namespace quillon {

namespace {

AspiEntryPoints entry_points;

}  // namespace

const AspiEntryPoints& aspi_entry_points() { return entry_points; }

namespace detail {

void set_aspi_entry_points(const AspiEntryPoints& bound) { entry_points = bound; }

}  // namespace detail

}  // namespace quillon
