#include "rip/track_output.h"

#include <cstring>

#include "platform/files/files.h"

namespace quillon {

std::string output_failure_text(OutputFailure failure, const std::string& written_path, int error) {
    // The formats write under a temporary name; the user knows the file by
    // the name it gets once complete.
    const std::string path = files::final_path_of(written_path);
    const std::string reason = error != 0 ? std::string(": ") + std::strerror(error) : std::string();
    switch (failure) {
        case OutputFailure::create: return "The file \"" + path + "\" cannot be created" + reason + ".";
        case OutputFailure::write:
            return "Writing the file \"" + path + "\" failed" + (error != 0 ? reason : " (is the disk full?)") +
                   ". The rip has stopped.";
        case OutputFailure::setup: return "The encoder cannot be set up for the file \"" + path + "\".";
    }
    return {};
}

}  // namespace quillon
