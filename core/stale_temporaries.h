// Clearing up after an earlier run that ended in the middle of writing a file.
#pragma once

namespace quillon {

// Removes the temporary files that settings writes (Ripper.ini,
// registry.ini, CDDB.ini), CDDB lookups ("Request.txt.XXXXXX") and rips and
// images (hidden ".<name>.quillon-tmp-XXXXXX" in the output folder) left
// behind when an earlier run ended in the middle of one. Called at start-up,
// once the paths exist.
void remove_stale_temporary_files();

}  // namespace quillon
