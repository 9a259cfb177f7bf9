#include "rip/track_output.h"

#include <cstring>

namespace quillon {

std::string output_failure_text(OutputFailure failure, const std::string& path, int error) {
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
