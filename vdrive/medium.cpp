/*
 * Builds and reads the disc a virtual drive holds. Extents map runs of LBAs to a source: zeros, a
 * generated pattern, or bytes of an ImageFile shared through shared_ptr. extent_at finds the run
 * holding a sector. read_raw and read_user_data turn it into a 2352-byte sector or 2048 bytes of
 * user data. The builders at the end return ready Media, and extent_at needs their extents sorted
 * by first_lba without overlap.
 */
#include "vdrive/medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vdrive/cd_sector.h"
#include "vdrive/disc_image.h"
#include "vdrive/mmc.h"

namespace quillon::vdrive {

// Opens an image read-only and returns it only if it is a regular file. Its size is read once
// here. The constructor is private, so the shared_ptr is built with new rather than make_shared.
std::shared_ptr<ImageFile> ImageFile::open(const std::string& path, std::string* error) {
    // Non-blocking, so that a FIFO or a device in an image's place is refused
    // below instead of waiting for a writer; reads of a regular file do not
    // depend on it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = path + " is not a regular file";
        return nullptr;
    }
    return std::shared_ptr<ImageFile>(new ImageFile(fd, static_cast<uint64_t>(st.st_size), path));
}

ImageFile::~ImageFile() { ::close(fd_); }

// Repeats pread until all bytes arrive and retries on EINTR. End of file (n == 0) returns false,
// so a read past the end of the image fails.
bool ImageFile::read_at(uint64_t offset, uint8_t* out, size_t length) const {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// upper_bound finds the first extent starting after lba, and the one before it is the only
// candidate. With extents [0,100) and [150,300), lba 120 lands on the first and falls past its
// end, giving nullptr for the gap.
const Extent* Medium::extent_at(int lba) const {
    auto it = std::upper_bound(extents.begin(), extents.end(), lba,
                               [](int v, const Extent& e) { return v < e.first_lba; });
    if (it == extents.begin()) return nullptr;
    --it;
    if (lba >= it->first_lba + it->count) return nullptr;
    return &*it;
}

// Returns the last track whose pre-gap or start is at or before lba, or -1 before the first track.
// This assumes tracks are in LBA order.
int Medium::track_index_at(int lba) const {
    int found = -1;
    for (size_t i = 0; i < tracks.size(); ++i) {
        int first = tracks[i].index0 >= 0 ? std::min(tracks[i].index0, tracks[i].start) : tracks[i].start;
        if (lba >= first) found = static_cast<int>(i);
    }
    return found;
}

// Zero extents are made rather than read. Mode 1 gets a full encoded sector of zero user data,
// Mode 2 only a header with mode byte 2, and audio stays all zeros.
bool Medium::read_raw(int lba, uint8_t* out) const {
    const Extent* e = extent_at(lba);
    if (!e) return false;
    const uint64_t index = static_cast<uint64_t>(lba - e->first_lba);
    switch (e->source) {
    case Extent::Source::Zero:
        std::memset(out, 0, kRawSectorBytes);
        if (e->kind == SectorKind::Mode1) {
            uint8_t zeros[kUserDataBytes] = {};
            encode_mode1_sector(lba, zeros, out);
        } else if (e->kind == SectorKind::Mode2) {
            write_sector_header(lba, 0x02, out);
        }
        return true;
    case Extent::Source::Pattern: {
        // Each extent starts pattern_offset bytes into its track's generated stream, so split
        // extents continue the same samples.
        const uint64_t base = e->pattern_offset + index * kRawSectorBytes;
        for (int i = 0; i < kRawSectorBytes; ++i)
            out[i] = default_sample(e->pattern_track, static_cast<size_t>(base + static_cast<uint64_t>(i)));
        return true;
    }
    case Extent::Source::File:
        // Images stored as 2048-byte sectors are read at index × 2048 and encoded into a full Mode
        // 1 sector. Any other extent is read as raw 2352-byte sectors.
        if (e->stored_bytes == kUserDataBytes) {
            uint8_t user[kUserDataBytes];
            if (!e->file->read_at(e->offset + index * kUserDataBytes, user, kUserDataBytes)) return false;
            encode_mode1_sector(lba, user, out);
            return true;
        }
        return e->file->read_at(e->offset + index * kRawSectorBytes, out, kRawSectorBytes);
    }
    return false;
}

// Audio has no user data. A 2048-byte file extent is read directly; anything else is rebuilt raw
// and cut at byte 16 (sync and header) for Mode 1 or 24 (plus subheader) for Mode 2.
bool Medium::read_user_data(int lba, uint8_t* out) const {
    const Extent* e = extent_at(lba);
    if (!e || e->kind == SectorKind::Audio) return false;
    const uint64_t index = static_cast<uint64_t>(lba - e->first_lba);
    if (e->source == Extent::Source::File && e->stored_bytes == kUserDataBytes)
        return e->file->read_at(e->offset + index * kUserDataBytes, out, kUserDataBytes);
    uint8_t raw[kRawSectorBytes];
    if (!read_raw(lba, raw)) return false;
    std::memcpy(out, raw + (e->kind == SectorKind::Mode1 ? 16 : 24), kUserDataBytes);
    return true;
}

Medium blank_cd(bool erasable) {
    Medium m;
    m.erasable = erasable;
    m.status = DiscStatus::Empty;
    return m;
}

Medium dvd_rom() {
    // A single-layer DVD-ROM of 4.7 GB whose sectors read as zeros.
    Medium m;
    // One Mode 1 track and one zero extent cover every sector up to the lead-out.
    m.dvd = true;
    m.status = DiscStatus::Complete;
    Track t;
    t.kind = SectorKind::Mode1;
    m.tracks.push_back(t);
    m.leadout = 2295104;
    Extent e;
    e.count = m.leadout;
    e.kind = SectorKind::Mode1;
    m.extents.push_back(e);
    return m;
}

Medium used_cdrw() {
    Medium m;
    m.erasable = true;
    m.status = DiscStatus::Complete;
    // 3000 frames (40 s) and 1906 frames give tracks at LBA 0 and 3000 and a lead-out at 4906.
    // Tracks and extents keep the default kind, Audio.
    const int lengths[] = {75 * 40, 75 * 25 + 31};
    int lba = 0;
    for (int i = 0; i < 2; ++i) {
        Track t;
        t.number = i + 1;
        t.start = lba;
        m.tracks.push_back(t);
        Extent e;
        e.first_lba = lba;
        e.count = lengths[i];
        e.source = Extent::Source::Pattern;
        e.pattern_track = i;
        m.extents.push_back(e);
        lba += lengths[i];
    }
    m.leadout = lba;
    return m;
}

bool load_iso(const std::string& path, Medium* out, std::string* error) {
    auto file = ImageFile::open(path, error);
    if (!file) return false;
    const uint64_t sectors = file->size() / kUserDataBytes;
    // Tested before the remainder check, so a file shorter than 2048 bytes reports "no whole
    // sector".
    if (sectors == 0) {
        *error = path + " holds no whole 2048-byte sector";
        return false;
    }
    if (file->size() % kUserDataBytes != 0) {
        *error = path + " is not a whole number of 2048-byte sectors";
        return false;
    }
    // The cap, 536870911 sectors, keeps the count well inside int.
    if (sectors > 0x7FFFFFFF / 4) {
        *error = path + " is too large for a disc";
        return false;
    }
    Medium m;
    m.status = DiscStatus::Complete;
    Track t;
    t.kind = SectorKind::Mode1;
    m.tracks.push_back(t);
    m.leadout = static_cast<int>(sectors);
    Extent e;
    e.count = m.leadout;
    e.source = Extent::Source::File;
    e.kind = SectorKind::Mode1;
    e.file = std::move(file);
    e.stored_bytes = kUserDataBytes;
    m.extents.push_back(std::move(e));
    *out = std::move(m);
    return true;
}

}  // namespace quillon::vdrive
