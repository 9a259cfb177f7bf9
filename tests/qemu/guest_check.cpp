// quillon-qemu-guest: the checks that run inside the test virtual machine,
// against the kernel's own CD drives (sr/sg) behind qemu's controllers or
// CDEmu's vhba. It starts the drive layer over libwnaspi32.so from its own
// folder exactly as the program does (aspi_initialise, then the scan) and
// sends every command through scsi_execute and the manager.
//
// Each check prints one line, "PASS <name>: <detail>" or "FAIL <name>:
// <detail>"; the host's test script collects them. The exit status is 0 when
// every check passed.
//
//   quillon-qemu-guest make-disc <folder>      (on the host: writes disc.bin/.cue
//                                               and the described.* discs)
//   quillon-qemu-guest iso-drives <with disc> <empty>
//   quillon-qemu-guest cdemu <audio target> <blank target> <empty target> <drives> <bin> <toc>
//   quillon-qemu-guest no-access <drives>
//   quillon-qemu-guest burn <blank target> <cue> <bin> <toc>
//   quillon-qemu-guest image <target> <cue> <bin> <folder>
//
// <toc> lists the first LBA of every track and then the lead-out's, comma-
// separated, as the host read them from the cue file.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "burn/burner.h"
#include "burn/cue_file.h"
#include "burn/image_job.h"
#include "drive/aspi_manager.h"
#include "drive/audio_reader.h"
#include "drive/commands.h"
#include "drive/discovery.h"
#include "drive/drive_state.h"
#include "drive/scsi.h"
#include "drive/toc.h"
#include "tests/drive/drive_fakes.h"
#include "vdrive/disc_image.h"
#include "wnaspi32/aspi.h"

namespace quillon {
namespace {

int failures = 0;

void report(bool passed, const std::string& name, const std::string& detail) {
    std::printf("%s %s: %s\n", passed ? "PASS" : "FAIL", name.c_str(), detail.c_str());
    std::fflush(stdout);
    if (!passed) ++failures;
}

bool sense_is(const ScsiResult& result, uint8_t key, uint8_t code) {
    return !result.ok() && result.sense_key == key && result.asc == code;
}

std::string address_text(const DriveAddress& a) {
    return std::to_string(a.host_adapter) + ":" + std::to_string(a.target) + ":" + std::to_string(a.lun);
}

// Starts the drive layer as the program does; false when it did not start.
bool start(test::RecordingWindow& window) {
    const bool started = aspi_initialise(window);
    std::string calls;
    for (const auto& line : window.calls) calls += (calls.empty() ? "" : "; ") + line;
    report(started && aspi_status_text() == "ASPI ok.", "start", aspi_status_text() + " [" + calls + "]");
    return started;
}

// TEST UNIT READY until the drive stops reporting a unit attention or
// "becoming ready" (a freshly loaded disc), for at most 15 seconds.
ScsiResult wait_ready(const DriveAddress& address) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        const ScsiResult result = mmc::test_unit_ready(address);
        const bool settling = result.sense_key == 6 || (result.sense_key == 2 && result.asc == 0x04);
        if (result.ok() || !settling || std::chrono::steady_clock::now() > deadline) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void check_inquiry(const DriveEntry& drive) {
    std::vector<uint8_t> answer(mmc::kInquiryLength);
    const ScsiResult result = mmc::inquiry(drive.address, answer);
    const int type = answer[0] & 0x1F;
    report(result.ok() && type == 5 && drive.text.find(kInquiryErrorText) == std::string::npos,
           "inquiry " + address_text(drive.address),
           "type " + std::to_string(type) + ", \"" + drive.text + "\", " + result.describe());
}

// A data-in command the drive layer has no function for (READ(10), READ
// CAPACITY), sent by the same convention as its own commands.
ScsiResult send_data_in(const DriveAddress& address, const Cdb& cdb, std::vector<uint8_t>& answer) {
    ScsiRequest request(address, cdb);
    request.direction = DataDirection::in;
    request.aspi_flags = kAspiFlagDataIn;
    request.buffer = answer.data();
    request.buffer_length = static_cast<uint32_t>(answer.size());
    scsi_execute(request);
    return request.result();
}

ScsiResult read_10(const DriveAddress& address, uint32_t lba, std::vector<uint8_t>& sector) {
    sector.assign(2048, 0);
    Cdb cdb(0x28, 10);
    cdb.put_be32(2, lba);
    cdb.put_be16(7, 1);
    return send_data_in(address, cdb, sector);
}

// The last LBA from READ CAPACITY, -1 when it failed.
long read_capacity(const DriveAddress& address) {
    std::vector<uint8_t> answer(8, 0);
    Cdb cdb(0x25, 10);
    if (!send_data_in(address, cdb, answer).ok()) return -1;
    return static_cast<long>(uint32_t{answer[0]} << 24 | uint32_t{answer[1]} << 16 | uint32_t{answer[2]} << 8 |
                             answer[3]);
}

// Data discs (an ISO) in qemu's IDE, AHCI and virtio-SCSI drives, and empty
// drives.
int iso_drives(int with_disc, int empty) {
    test::RecordingWindow window;
    if (!start(window)) return 1;
    const auto& drives = drive_table().drives;
    report(drive_table().count() == with_disc + empty, "scan",
           std::to_string(drive_table().count()) + " drives, " + std::to_string(with_disc + empty) + " expected");

    int discs_seen = 0, empty_seen = 0;
    for (const DriveEntry& drive : drives) {
        const std::string where = address_text(drive.address);
        check_inquiry(drive);
        const ScsiResult ready = wait_ready(drive.address);
        if (sense_is(ready, 2, 0x3A)) {
            ++empty_seen;
            report(true, "empty " + where, ready.describe());
            continue;
        }
        report(ready.ok(), "ready " + where, ready.describe());
        if (!ready.ok()) continue;
        ++discs_seen;

        std::vector<uint8_t> sector;
        const ScsiResult read = read_10(drive.address, 16, sector);
        const bool volume = read.ok() && sector[0] == 1 && std::memcmp(&sector[1], "CD001", 5) == 0;
        report(volume, "read(10) sector 16 " + where,
               read.describe() + ", \"" + std::string(reinterpret_cast<const char*>(&sector[1]), 5) + "\"");

        const long last = read_capacity(drive.address);
        report(last > 16, "read capacity " + where, "last LBA " + std::to_string(last));
        if (last > 16) {
            const ScsiResult past = read_10(drive.address, static_cast<uint32_t>(last + 1), sector);
            report(sense_is(past, 5, 0x21), "read past the end " + where, past.describe());
        }
    }
    report(discs_seen == with_disc, "drives with a disc", std::to_string(discs_seen));
    report(empty_seen == empty, "empty drives", std::to_string(empty_seen));
    return failures == 0 ? 0 : 1;
}

const DriveEntry* drive_at_target(int target) {
    for (const DriveEntry& drive : drive_table().drives)
        if (drive.address.target == target) return &drive;
    report(false, "drive " + std::to_string(target), "no drive at target " + std::to_string(target));
    return nullptr;
}

std::vector<int> parse_list(const std::string& text) {
    std::vector<int> values;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoi(item));
    return values;
}

void check_audio_disc(const DriveEntry& drive, const std::string& bin_path, const std::vector<int>& expected) {
    const std::string where = address_text(drive.address);
    const ScsiResult ready = wait_ready(drive.address);
    report(ready.ok(), "ready " + where, ready.describe());

    // The table of contents, read and parsed as the window does.
    test::RecordingWindow window;
    track_table().clear();
    const bool read = read_toc(window, drive.address);
    std::string got;
    for (int i = 0; i < track_table().count(); ++i) got += std::to_string(track_table().track(i).start_lba()) + ",";
    got += std::to_string(track_table().leadout - kLeadInFrames);
    std::string want;
    for (size_t i = 0; i < expected.size(); ++i) want += (i ? "," : "") + std::to_string(expected[i]);
    report(read && got == want, "read toc " + where, "got " + got + ", cue " + want);
    if (expected.size() < 2) return;
    const int sectors = expected.back();

    // Every sector through the reading loop, compared with the image file.
    std::ifstream in(bin_path, std::ios::binary);
    const std::vector<char> bin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int mismatches = 0;
    int first_mismatch = -1;
    RangeReadCallbacks callbacks;
    callbacks.consume = [&](std::span<const uint8_t> audio, int lba, int count) {
        const size_t offset = static_cast<size_t>(lba) * kBytesPerFrame;
        const bool same = offset + audio.size() <= bin.size() &&
                          std::memcmp(audio.data(), bin.data() + offset, audio.size()) == 0;
        if (!same) {
            mismatches += count;
            if (first_mismatch < 0) first_mismatch = lba;
        }
        return true;
    };
    const auto begun = std::chrono::steady_clock::now();
    const RangeReadResult result = read_sector_range(drive.address, 0, sectors, ReadFailureRule::end, callbacks);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    report(result.outcome == ReadOutcome::done && result.sectors_done == sectors && mismatches == 0 &&
               bin.size() == static_cast<size_t>(sectors) * kBytesPerFrame,
           "read cd every sector " + where,
           std::to_string(result.sectors_done) + " of " + std::to_string(sectors) + " sectors in " +
               std::to_string(ms) + " ms, " + std::to_string(mismatches) + " differ (first " +
               std::to_string(first_mismatch) + "), " +
               (result.outcome == ReadOutcome::failed
                    ? "failed at LBA " + std::to_string(result.failed_lba) + ": " + result.failure.describe()
                    : "no failure") +
               ", bin " +
               std::to_string(bin.size()) + " bytes");

    // The first sector after the last track.
    std::vector<uint8_t> sector(kBytesPerFrame);
    const ScsiResult past = mmc::read_cd(drive.address, static_cast<uint32_t>(sectors), 1, sector);
    report(sense_is(past, 5, 0x21), "read cd past the end " + where, past.describe());
}

void check_blank_disc(const DriveEntry& drive) {
    const std::string where = address_text(drive.address);
    const ScsiResult ready = wait_ready(drive.address);
    report(ready.ok(), "ready " + where, ready.describe());
    std::vector<uint8_t> info(mmc::kReadDiscInformationLength);
    const ScsiResult outcome = mmc::read_disc_information(drive.address, info);
    // Byte 2: disc status in bits 0-1 (0: empty), erasable in bit 4.
    const int status = info[2] & 0x03;
    const bool erasable = (info[2] & 0x10) != 0;
    report(outcome.ok() && status == 0 && !erasable, "blank cd-r " + where,
           "disc status " + std::to_string(status) + (erasable ? ", erasable" : ", not erasable") + ", " +
               outcome.describe());
}

void check_empty_drive(const DriveEntry& drive) {
    const ScsiResult ready = wait_ready(drive.address);
    report(sense_is(ready, 2, 0x3A), "empty " + address_text(drive.address), ready.describe());
}

// CDEmu's drives: an audio disc from our cue/bin, a blank CD-R, no disc.
int cdemu(int audio, int blank, int empty, int drives, const std::string& bin, const std::string& toc) {
    test::RecordingWindow window;
    if (!start(window)) return 1;
    report(drive_table().count() == drives, "scan",
           std::to_string(drive_table().count()) + " drives, " + std::to_string(drives) + " expected");
    for (const DriveEntry& drive : drive_table().drives) check_inquiry(drive);
    if (const DriveEntry* drive = drive_at_target(audio)) check_audio_disc(*drive, bin, parse_list(toc));
    if (const DriveEntry* drive = drive_at_target(blank)) check_blank_disc(*drive);
    if (const DriveEntry* drive = drive_at_target(empty)) check_empty_drive(*drive);
    return failures == 0 ? 0 : 1;
}

// A user who may not open /dev/sg*: the drives are still listed (the scan
// reads their type from sysfs), every command fails with the manager's
// no-access status, and nothing crashes.
int no_access(int drives) {
    const int fd = ::open("/dev/sg0", O_RDWR | O_NONBLOCK);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    report(fd < 0 && error == EACCES, "no access to /dev/sg0",
           "uid " + std::to_string(::getuid()) + ", open: " + (fd < 0 ? std::strerror(error) : "allowed"));

    test::RecordingWindow window;
    if (!start(window)) return 1;
    report(drive_table().count() == drives, "scan", std::to_string(drive_table().count()) + " drives listed");
    for (const DriveEntry& drive : drive_table().drives) {
        const std::string where = address_text(drive.address);
        report(drive.text.find(kInquiryErrorText) != std::string::npos, "identification " + where,
               "\"" + drive.text + "\"");

        // The manager's own answer to an execute request.
        AspiExecuteCommand request{};
        request.command = ASPI_CMD_EXECUTE_SCSI;
        request.host_adapter = drive.address.host_adapter;
        request.target = drive.address.target;
        request.lun = drive.address.lun;
        request.sense_length = ASPI_SENSE_LENGTH;
        request.cdb_length = 6;  // TEST UNIT READY: all zeros
        aspi_entry_points().send_command(&request);
        for (int i = 0; i < 5000 && __atomic_load_n(&request.status, __ATOMIC_ACQUIRE) == ASPI_STATUS_PENDING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        char detail[64];
        std::snprintf(detail, sizeof detail, "status 0x%02X, adapter status 0x%02X", request.status,
                      request.adapter_status);
        report(request.status == ASPI_STATUS_ERROR && request.adapter_status == ASPI_HOST_STATUS_NO_ACCESS,
               "manager no-access " + where, detail);

        const ScsiResult outcome = mmc::test_unit_ready(drive.address);
        report(!outcome.ok(), "drive layer refused " + where, outcome.describe());
    }
    return failures == 0 ? 0 : 1;
}

// The burner's dialog as the burn needs it: the cue file and the burner
// chosen, burn-proof on, no test write, the speed the medium check selected;
// every message goes to the output.
class ConsoleBurnerWindow : public burn::BurnerWindow {
public:
    ConsoleBurnerWindow(std::string cue, int drive_index) : cue_(std::move(cue)), drive_index_(drive_index) {}
    std::string text(int entry) override { return "<entry " + std::to_string(entry) + ">"; }
    void clear_messages() override {}
    void add_message(const std::string& text, burn::MessageIcon icon) override {
        std::printf("  burner: %s%s\n", text.c_str(), icon == burn::MessageIcon::error || icon == burn::MessageIcon::failed ? " (!)" : "");
        std::fflush(stdout);
    }
    std::string cue_path() override { return cue_; }
    void set_cue_path(const std::string& path) override { cue_ = path; }
    void set_control_text(int, const std::string&) override {}
    void set_progress(int) override {}
    void set_medium_icons(bool, bool cdr, bool, bool, bool can_burn) override {
        blank_cdr = cdr;
        burnable = can_burn;
    }
    void set_speed_list(const std::vector<std::string>& entries, int selected) override {
        speed_ = selected >= 0 && selected < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(selected)] : "";
    }
    std::string speed_text() override { return speed_; }
    int burner_index() override { return drive_index_; }
    bool burn_proof() override { return true; }
    bool test_write() override { return false; }
    void set_burn_enabled(bool enabled) override { burn_enabled = enabled; }
    void set_burning_controls(bool) override {}

    bool blank_cdr = false, burnable = false, burn_enabled = false;

private:
    std::string cue_;
    int drive_index_;
    std::string speed_;
};

// PREVENT ALLOW MEDIUM REMOVAL: while prevented the drive refuses to eject.
ScsiResult prevent_removal(const DriveAddress& address, bool prevent) {
    Cdb cdb(0x1E, 6);
    cdb.put(4, prevent ? 1 : 0);
    ScsiRequest request(address, cdb);
    request.aspi_flags = kAspiFlagEvent;
    scsi_execute(request);
    return request.result();
}

// Burns the image of `cue` to the blank CD-R at `target` through the
// burner's own analysis and burn_thread (session at once), then reads the
// disc back in the same drive. The burner ejects the disc at the end; the
// drive is told to keep it, since CDEmu's disc leaves with the eject.
int burn_image(int target, const std::string& cue, const std::string& bin, const std::string& toc) {
    test::RecordingWindow window;
    if (!start(window)) return 1;
    const auto& drives = drive_table().drives;
    int index = -1;
    for (size_t i = 0; i < drives.size(); ++i)
        if (drives[i].address.target == target) index = static_cast<int>(i);
    if (index < 0) {
        report(false, "burner", "no drive at target " + std::to_string(target));
        return 1;
    }
    ConsoleBurnerWindow burner(cue, index);
    burn::BurnerState state;
    burn::analyse_burn_source(burner, state);
    report(state.valid && burner.blank_cdr && burner.burnable && burner.burn_enabled, "burn analysis",
           std::to_string(state.track_count) + " tracks, " + std::to_string(state.sector_count) + " sectors, speed \"" +
               burner.speed_text() + "\"" + (burner.blank_cdr ? ", blank CD-R" : ", not a blank CD-R"));
    if (!burner.burn_enabled) return 1;
    const DriveAddress address = drives[static_cast<size_t>(index)].address;
    const ScsiResult locked = prevent_removal(address, true);
    report(locked.ok(), "keep the disc " + address_text(address), locked.describe());
    const auto begun = std::chrono::steady_clock::now();
    const burn::BurnOutcome outcome = burn::burn_thread(burner, state, drives[static_cast<size_t>(index)].address);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    report(outcome == burn::BurnOutcome::completed, "burn " + address_text(address),
           std::string(outcome == burn::BurnOutcome::completed ? "completed" : "not completed") + " in " +
               std::to_string(ms) + " ms");

    // The burnt disc read back as the audio disc was: the same table of
    // contents and every sector equal to the image.
    check_audio_disc(drives[static_cast<size_t>(index)], bin, parse_list(toc));
    prevent_removal(address, false);
    return failures == 0 ? 0 : 1;
}

// Reads a whole file; "" when it cannot be read.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes `text` to `path`; throws when it cannot.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// A disc that says more about itself, for the image creation check, in two
// of CDEmu's image formats: audio hidden before track 1 (its INDEX 00 at the
// image's start), a pre-gap of one second before track 2 (not the usual
// two), none before track 3, two seconds before track 4; a catalogue number,
// ISRCs (not on track 3) and CD-Text (TITLE, PERFORMER, SONGWRITER; a
// songwriter on the album and track 2 only). The audio is heard everywhere,
// pre-gaps included.
//
//   described.cue  the disc as a cue file, written as our image creation
//                  writes one (that order of lines, CR LF), so the image made
//                  from it must give it back line for line. What CDEmu's cue
//                  reader (libmirage 3.2) cannot present is left out: FLAGS
//                  lines never match its pattern (the TOC and the Q
//                  sub-channel keep control 0), and an INDEX 02 line never
//                  shows as index 2 in the Q sub-channel where the cue puts
//                  it (libmirage passes the file's time where the track
//                  expects an offset from its start).
//   described.toc  the same disc in cdrdao's format, which CDEmu reads whole,
//                  with DCP (COPY) on track 2 and an INDEX 02 in track 3 as
//                  well; its samples are big-endian (described-be.bin), as
//                  cdrdao's raw audio files are. described-toc.cue is the cue
//                  file its image must give.
void make_described_disc(const std::string& folder) {
    vdrive::write_audio_disc(folder, "described", {{375, 225}, {400, 75}, {375}, {300, 150}});
    const std::string cue =
        "CATALOG 1234567890128\r\n"
        "PERFORMER \"The Quillon Players\"\r\n"
        "TITLE \"Gaps and Hidden Things\"\r\n"
        "SONGWRITER \"Q. Writer\"\r\n"
        "FILE \"described.bin\" BINARY\r\n"
        "  TRACK 1 AUDIO\r\n"
        "    TITLE \"Opening\"\r\n"
        "    PERFORMER \"The Quillon Players\"\r\n"
        "    ISRC QZABC2600001\r\n"
        "    INDEX 00 00:00:00\r\n"
        "    INDEX 01 00:03:00\r\n"
        "  TRACK 2 AUDIO\r\n"
        "    TITLE \"Short Breath\"\r\n"
        "    PERFORMER \"Anna Example\"\r\n"
        "    SONGWRITER \"Bo Example\"\r\n"
        "    ISRC QZABC2600002\r\n"
        "    INDEX 00 00:08:00\r\n"
        "    INDEX 01 00:09:00\r\n"
        "  TRACK 3 AUDIO\r\n"
        "    TITLE \"No Gap\"\r\n"
        "    PERFORMER \"The Quillon Players\"\r\n"
        "    INDEX 01 00:14:25\r\n"
        "  TRACK 4 AUDIO\r\n"
        "    TITLE \"Closing\"\r\n"
        "    PERFORMER \"The Quillon Players\"\r\n"
        "    ISRC QZABC2600004\r\n"
        "    INDEX 00 00:19:25\r\n"
        "    INDEX 01 00:21:25\r\n";
    write_file(folder + "/described.cue", cue);

    std::string toc_cue = cue;
    toc_cue.insert(toc_cue.find("    ISRC QZABC2600002"), "    FLAGS DCP\r\n");
    toc_cue.insert(toc_cue.find("  TRACK 4"), "    INDEX 02 00:17:00\r\n");
    write_file(folder + "/described-toc.cue", toc_cue);
    // Times in FILE lines are the start and length in the file; START is
    // where INDEX 01 lies after it, INDEX an index point, both counted from
    // the track's start. A CD_TEXT block spreads over several lines (CDEmu
    // misses one on a single line).
    auto text = [](const std::string& title, const std::string& performer, const std::string& songwriter = "") {
        return "CD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"" + title + "\"\n    PERFORMER \"" + performer + "\"\n" +
               (songwriter.empty() ? "" : "    SONGWRITER \"" + songwriter + "\"\n") + "  }\n}\n";
    };
    const std::string toc =
        "CD_DA\n"
        "CATALOG \"1234567890128\"\n"
        "CD_TEXT {\n"
        "  LANGUAGE_MAP { 0 : EN }\n"
        "  LANGUAGE 0 {\n"
        "    TITLE \"Gaps and Hidden Things\"\n"
        "    PERFORMER \"The Quillon Players\"\n"
        "    SONGWRITER \"Q. Writer\"\n"
        "  }\n"
        "}\n"
        "TRACK AUDIO\n"
        "ISRC \"QZABC2600001\"\n" +
        text("Opening", "The Quillon Players") +
        "FILE \"described-be.bin\" 0 00:08:00\n"
        "START 00:03:00\n"
        "TRACK AUDIO\n"
        "COPY\n"
        "ISRC \"QZABC2600002\"\n" +
        text("Short Breath", "Anna Example", "Bo Example") +
        "FILE \"described-be.bin\" 00:08:00 00:06:25\n"
        "START 00:01:00\n"
        "TRACK AUDIO\n" +
        text("No Gap", "The Quillon Players") +
        "FILE \"described-be.bin\" 00:14:25 00:05:00\n"
        "INDEX 00:02:50\n"
        "TRACK AUDIO\n"
        "ISRC \"QZABC2600004\"\n" +
        text("Closing", "The Quillon Players") +
        "FILE \"described-be.bin\" 00:19:25 00:06:00\n"
        "START 00:02:00\n";
    write_file(folder + "/described.toc", toc);
    std::string samples = file_text(folder + "/described.bin");
    for (size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
    write_file(folder + "/described-be.bin", samples);
}

// The audio disc the CDEmu machine loads, written by our own image writer:
// four tracks, the second with a two-second pre-gap, the last one shorter
// than a reading block so the reading loop's single-sector tail is used.
// The two seconds before each track are silent: the burner marks them as
// that track's pre-gap, and CDEmu keeps no audio in a pre-gap it records, so
// only silence there reads back as burnt.
int make_disc(const std::string& folder) {
    const std::vector<vdrive::AudioTrackSpec> tracks = {{600}, {450, 150}, {300}, {38}};
    auto sample = [&tracks](int track, size_t offset) -> uint8_t {
        const auto& spec = tracks[static_cast<size_t>(track)];
        const int sector = static_cast<int>(offset / kBytesPerFrame);
        const bool own_pregap = sector < spec.pregap_frames;
        const bool last = static_cast<size_t>(track) + 1 == tracks.size();
        const bool before_next = !last && tracks[static_cast<size_t>(track) + 1].pregap_frames == 0 &&
                                 sector >= spec.pregap_frames + spec.frames - kLeadInFrames;
        return own_pregap || before_next ? 0 : vdrive::default_sample(track, offset);
    };
    std::printf("%s\n", vdrive::write_audio_disc(folder, "disc", tracks, sample).c_str());
    make_described_disc(folder);
    return 0;
}

// The lines of a cue text that `keep` picks, each after the TRACK line it
// belongs to ("disc" before the first), one a line and without CR.
template <typename Keep>
std::string cue_lines(const std::string& text, Keep keep) {
    std::string out, track = "disc";
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos) continue;
        const std::string trimmed = line.substr(at);
        if (trimmed.rfind("TRACK ", 0) == 0) track = trimmed.substr(0, trimmed.find(' ', 6));
        else if (keep(trimmed)) out += track + ": " + trimmed + "\n";
    }
    return out;
}

// A one-line account of two lists of lines: the same, or what differs.
std::string line_difference(const std::string& got, const std::string& want) {
    auto one_line = [](std::string text) {
        for (char& c : text)
            if (c == '\n') c = '|';
        return text.empty() ? std::string("none") : text;
    };
    if (got == want) return one_line(got);
    return "got " + one_line(got) + " but the disc was made with " + one_line(want);
}

// The image dialog as the check needs it: the notes and the outcome printed.
class ConsoleImageWindow : public burn::ImageWindow {
public:
    void set_sector_text(const std::string&) override {}
    void set_percent(int) override {}
    void set_retry_text(const std::string& text) override {
        if (!text.empty()) std::printf("  image: %s\n", text.c_str());
    }
    void finished(const std::string& text) override { error = text; }
    void note(const std::string& text) override {
        std::printf("  image note: %s\n", text.c_str());
        notes += text;
    }
    std::string error, notes;
};

// The program's image creation run against the disc at `target`, made from
// `cue` and `bin`: the cue file it writes must give the index points, the
// catalogue number, the ISRCs, the flags and the CD-Text the disc was made
// with, at their places and nothing invented, and the image must be the bin.
int make_image(int target, const std::string& cue, const std::string& bin, const std::string& folder) {
    test::RecordingWindow window;
    if (!start(window)) return 1;
    const DriveEntry* drive = drive_at_target(target);
    if (!drive) return 1;
    const std::string where = address_text(drive->address);
    const ScsiResult ready = wait_ready(drive->address);
    report(ready.ok(), "ready " + where, ready.describe());
    track_table().clear();
    if (!read_toc(window, drive->address) || track_table().count() < 1) {
        report(false, "image read toc " + where, "no table of contents");
        return 1;
    }
    burn::ImageJob job;
    job.address = drive->address;
    job.chosen_path = folder + "/described.bin";
    job.tracks = burn::image_tracks(track_table());
    job.sector_total = track_table().leadout - kLeadInFrames;
    job.cancel = std::make_shared<std::atomic<uint8_t>>(0);
    auto image_window = std::make_shared<ConsoleImageWindow>();
    job.window = image_window;
    const auto begun = std::chrono::steady_clock::now();
    const burn::ImageOutcome outcome = burn::run_image_job(job);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    report(outcome == burn::ImageOutcome::done && image_window->error.empty() && image_window->notes.empty(),
           "image creation " + where,
           std::to_string(job.sector_total) + " sectors in " + std::to_string(ms) + " ms" +
               (image_window->error.empty() ? "" : ", " + image_window->error));
    if (outcome != burn::ImageOutcome::done) return 1;

    const std::string made = file_text(folder + "/described.cue");
    const std::string source = file_text(cue);
    auto starts = [](const char* key) {
        return [key](const std::string& line) { return line.rfind(key, 0) == 0; };
    };
    auto compare = [&](const std::string& name, auto keep) {
        const std::string got = cue_lines(made, keep), want = cue_lines(source, keep);
        report(got == want, "image cue " + name + " " + where, line_difference(got, want));
    };
    compare("INDEX", starts("INDEX "));
    compare("CATALOG", starts("CATALOG "));
    compare("ISRC", starts("ISRC "));
    compare("FLAGS", starts("FLAGS "));
    compare("CD-Text", [](const std::string& line) {
        return line.rfind("TITLE ", 0) == 0 || line.rfind("PERFORMER ", 0) == 0 || line.rfind("SONGWRITER ", 0) == 0;
    });
    auto every = [](const std::string&) { return true; };
    report(made == source, "image cue whole " + where,
           made == source ? "the same as the disc's cue file"
                          : line_difference(cue_lines(made, every), cue_lines(source, every)));
    const std::string image = file_text(folder + "/described.bin");
    const std::string original = file_text(bin);
    report(!image.empty() && image == original, "image bin " + where,
           std::to_string(image.size()) + " bytes, the disc's bin " + std::to_string(original.size()));
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "make-disc") return quillon::make_disc(args[1]);
        if (args.size() == 3 && args[0] == "iso-drives") return quillon::iso_drives(std::stoi(args[1]), std::stoi(args[2]));
        if (args.size() == 7 && args[0] == "cdemu")
            return quillon::cdemu(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), std::stoi(args[4]),
                                  args[5], args[6]);
        if (args.size() == 2 && args[0] == "no-access") return quillon::no_access(std::stoi(args[1]));
        if (args.size() == 5 && args[0] == "burn")
            return quillon::burn_image(std::stoi(args[1]), args[2], args[3], args[4]);
        if (args.size() == 5 && args[0] == "image")
            return quillon::make_image(std::stoi(args[1]), args[2], args[3], args[4]);
    } catch (const std::exception& e) {
        std::printf("FAIL arguments: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: %s make-disc DIR | iso-drives N M | cdemu A B E N BIN TOC | no-access N | "
                 "burn T CUE BIN TOC | image T CUE BIN DIR\n", argv[0]);
    return 2;
}
