// The burner dialog (dialog 214): burner, cue file, options and write speed,
// the medium check and the message list; burn_thread runs from its Burn
// button.
#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "burn/burner.h"

class QTimer;

namespace quillon::burn {

namespace burner_dialog {
inline constexpr int kLabelBurner = 1134;
inline constexpr int kLabelCue = 1135;
inline constexpr int kLabelOptions = 1136;
inline constexpr int kLabelSpeed = 1137;
inline constexpr int kLabelMedium = 1139;
inline constexpr int kLabelElapsed = 1140;
inline constexpr int kDecorationTop = 1116;
inline constexpr int kDecorationBottom = 1117;
inline constexpr int kTimerMs = 1000;

inline constexpr int kIconError = 224;
inline constexpr int kIconGood = 223;
inline constexpr int kIconStepDone = 226;
inline constexpr int kIconFailed = 227;
inline constexpr int kIconLit = 284;
inline constexpr int kIconDark = 285;
inline constexpr int kIconBrowse = 117;
inline constexpr int kIconDecoration = 228;
inline constexpr int kMessageColumnWidth = 330;
}  // namespace burner_dialog

class BurnerDialog : public QDialog {
    Q_OBJECT
public:
    explicit BurnerDialog(QWidget* main_window);
    ~BurnerDialog() override;

    void done(int r) override;
    BurnerState& state() { return *state_; }
    // One tick of timer 1111.
    void timer_tick();

    // Window side of the burner logic (user-interface thread).
    void add_message(const QString& text, MessageIcon icon);
    void set_medium_icons(bool cd, bool cdr, bool cdrw, bool dvd, bool can_burn);
    void set_burning_controls(bool burning);
    // Audio files chosen instead of a cue file, in track order (empty: none).
    const std::vector<std::string>& audio_files() const { return audio_files_; }
    void clear_audio_files() { audio_files_.clear(); }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void browse();
    void analyse();
    void cue_path_edited();
    void burn();
    // Cancel's question; true when the user answered yes and the burn stops.
    bool cancel_burn();

    QWidget* main_window_;
    std::shared_ptr<BurnerState> state_;
    std::shared_ptr<BurnerWindow> window_;
    QTimer* timer_ = nullptr;
    std::vector<std::string> audio_files_;
    bool asking_ = false;            // Cancel's question is on the screen
    bool close_after_burn_ = false;  // closing waits for the cancelled burn
};

// Menu command 40032: the burner dialog, modally, without owner. The main
// window hides itself around it.
void run_burner();

}  // namespace quillon::burn
