/*
 * Runs the burner's analysis and burn with no window, answering the burner's window queries from
 * fixed settings. burn_cue_file finds the drive's index, analyses the source and burns only when
 * the analysis passes. It returns the outcome together with every message collected.
 */
#include "burn/headless_burn.h"

#include "core/language.h"
#include "drive/drive_state.h"

namespace quillon::burn {

namespace {

// A window whose answers come from the constructor's arguments: it records messages and the
// burn-enabled state and ignores every display call.
class CollectingWindow final : public BurnerWindow {
public:
    CollectingWindow(std::string cue, int burner, bool test, std::string speed)
        : cue_(std::move(cue)), burner_(burner), test_(test), speed_(std::move(speed)) {}

    std::vector<std::string> messages;
    bool burn_enabled = false;

    std::string text(int entry) override {
        const std::string& t = language_text(entry);
        // A language entry with no text comes back as "entry N", so a message stays readable.
        return t.empty() ? "entry " + std::to_string(entry) : t;
    }
    void clear_messages() override { messages.clear(); }
    void add_message(const std::string& t, MessageIcon) override { messages.push_back(t); }
    std::string cue_path() override { return cue_; }
    void set_cue_path(const std::string& p) override { cue_ = p; }
    void set_control_text(int, const std::string&) override {}
    void set_progress(int) override {}
    void set_medium_icons(bool, bool, bool, bool, bool) override {}
    void set_speed_list(const std::vector<std::string>&, int) override {}
    std::string speed_text() override { return speed_; }
    int burner_index() override { return burner_; }
    bool burn_proof() override { return true; }
    bool test_write() override { return test_; }
    void set_burn_enabled(bool enabled) override { burn_enabled = enabled; }
    void set_burning_controls(bool) override {}

private:
    std::string cue_;
    int burner_;
    bool test_;
    std::string speed_;
};

}  // namespace

HeadlessBurn burn_cue_file(const std::string& cue_path, const DriveAddress& address, bool test_write,
                           const std::string& speed) {
    int index = -1;
    // The last drive in the table with this address wins; when none matches, index stays -1.
    for (int i = 0; i < drive_table().count(); ++i) {
        if (drive_table().drives[static_cast<size_t>(i)].address == address) index = i;
    }
    CollectingWindow window(cue_path, index, test_write, speed);
    BurnerState state;
    analyse_burn_source(window, state);
    HeadlessBurn result;
    // The burn runs only when the state is valid and the analysis also enabled the burn control.
    result.analysed = state.valid && window.burn_enabled;
    if (result.analysed) result.outcome = burn_thread(window, state, address);
    result.messages = window.messages;
    return result;
}

}  // namespace quillon::burn
