// The volume host as an nbdkit plugin: one process per volume or whole disk, serving the
// protected view over NBD and each volume's control requests on RUN/volumes/X.sock.
//
//   nbdkit zorvikdv.so lower=PATH|NBD-URI [letter=X | letters=CDE] root=DIR [run=DIR]
//                      [sector-size=N] [rest_limit=SIZE]
#define NBDKIT_API_VERSION 2
#include <nbdkit-plugin.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/disk_host.h"

#define THREAD_MODEL NBDKIT_THREAD_MODEL_PARALLEL

namespace {

using zv::NtStatus;

struct Settings {
    std::optional<std::string> lower;
    std::string letters;  // in table order; one letter: the first volume's
    std::optional<std::string> root;
    std::optional<std::string> run;
    std::uint32_t sector_size = 0;
    std::optional<std::uint64_t> rest_limit;
};

Settings settings;
// Owned here and deleted by unload, never by a destructor at exit: nbdkit forks into the
// background after the disk was opened, and the parent's exit must not end the connections
// to an NBD lower disk that the child serves on.
zv::host::DiskHost* host = nullptr;

// "C", "C:", "c" -> 'C'; 0 for anything else.
char drive_letter(std::string_view l) {
    if (l.size() == 2 && l[1] == ':') l.remove_suffix(1);
    if (l.size() != 1 || !std::isalpha(static_cast<unsigned char>(l[0]))) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(l[0])));
}

int error_of(NtStatus status) {
    switch (status) {
        case zv::STATUS_INVALID_PARAMETER:
            return EINVAL;
        case zv::STATUS_DISK_FULL:
            return ENOSPC;
        case zv::STATUS_INSUFFICIENT_RESOURCES:
            return ENOMEM;
        default:
            return EIO;
    }
}

int answer(NtStatus status) {
    if (zv::nt_success(status)) return 0;
    nbdkit_set_error(error_of(status));
    return -1;
}

// nbdkit changes to "/" when it goes into the background: relative paths are taken from
// where it was started.
std::optional<std::string> absolute(const char* value) {
    char* p = nbdkit_absolute_path(value);
    if (!p) return std::nullopt;
    std::string s(p);
    std::free(p);
    return s;
}

int zv_config(const char* key, const char* value) {
    const std::string_view k(key);
    const std::string_view v(value);
    if (k == "lower" && zv::host::is_nbd_uri(v)) {
        settings.lower = std::string(v);  // a URI, not a path to resolve
    } else if (k == "lower" || k == "root" || k == "run") {
        auto path = absolute(value);
        if (!path) return -1;
        (k == "lower"  ? settings.lower
         : k == "root" ? settings.root
                       : settings.run) = std::move(*path);
    } else if (k == "letter") {
        const char l = drive_letter(v);
        if (!l) {
            nbdkit_error("letter must be a drive letter A to Z, not '%s'", value);
            return -1;
        }
        settings.letters = std::string(1, l);
    } else if (k == "letters") {
        // "CDE", "C,D,E" or "C:,D:": the NTFS partitions' letters in table order.
        std::string letters;
        bool bad = false;
        for (char c : v) {
            if (c == ',' || c == ':') continue;
            const char l = drive_letter(std::string_view(&c, 1));
            bad = bad || !l;
            letters.push_back(l);
        }
        if (bad || letters.empty()) {
            nbdkit_error("letters must be drive letters A to Z in table order, not '%s'", value);
            return -1;
        }
        settings.letters = letters;
    } else if (k == "sector-size") {
        std::uint32_t n = 0;
        const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
        if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n == 0) {
            nbdkit_error("sector-size must be a number of bytes, not '%s'", value);
            return -1;
        }
        settings.sector_size = n;
    } else if (k == "rest_limit") {
        // nbdkit's sizes: 64M, 1G, a plain number of bytes.
        const std::int64_t n = nbdkit_parse_size(value);
        if (n < 0) return -1;  // nbdkit said why
        if (n < zv::host::kRestBlock) {
            nbdkit_error("rest_limit must hold one block of %u bytes at least, not '%s'",
                         zv::host::kRestBlock, value);
            return -1;
        }
        settings.rest_limit = static_cast<std::uint64_t>(n);
    } else {
        nbdkit_error("unknown parameter '%s'", key);
        return -1;
    }
    return 0;
}

int zv_config_complete() {
    if (!settings.lower || settings.letters.empty() || !settings.root) {
        nbdkit_error("lower=PATH|URI, letter=X (or letters=CDE) and root=DIR are required");
        return -1;
    }
    zv::platform::PathOverrides overrides;
    overrides.root = *settings.root;
    if (settings.run) overrides.run = *settings.run;
    zv::host::DiskConfig config;
    config.lower = *settings.lower;
    config.letters = settings.letters;
    config.paths = zv::platform::resolve_paths(overrides);
    config.sector_size = settings.sector_size;
    if (settings.rest_limit) config.rest_limit = *settings.rest_limit;
    config.log = [](const std::string& line) { nbdkit_error("%s", line.c_str()); };
    // Tests cut a commit in its middle: they slow its writes this way. Unset in real use.
    if (const char* pause = std::getenv("ZV_TEST_COMMIT_WRITE_PAUSE_MS")) {
        std::uint32_t ms = 0;
        const std::string_view p(pause);
        if (std::from_chars(p.data(), p.data() + p.size(), ms).ec == std::errc())
            config.commit_write_pause = std::chrono::milliseconds(ms);
    }
    // Only the device is opened here: nbdkit may still fork, and threads do not survive it.
    auto opened = zv::host::DiskHost::open(config);
    if (!opened) {
        nbdkit_error("%s", opened.error().c_str());
        return -1;
    }
    host = opened->release();
    return 0;
}

// What the administrator must see of one volume's start, without -v.
void report_start(char letter, zv::host::VolumeHost& volume) {
    const auto last = volume.filter()->last_error();
    nbdkit_debug("volume %c: %s, last error 0x%X (%u, %u), control socket %s", letter,
                 zv::host::state_name(volume.state()), raw(last.code), last.detail1, last.detail2,
                 volume.socket_path().c_str());
    // Said without -v: the saved state is no longer the one the administrator committed.
    if (last.code == zv::drv::kErrCommitInterrupted && last.detail1 == 1)
        nbdkit_error(
            "volume %c: the last commit was cut short (power loss or crash) and is "
            "finished now from its journal",
            letter);
    else if (last.code == zv::drv::kErrCommitInterrupted)
        nbdkit_error(
            "volume %c: the last commit was cut short (power loss or crash); the volume "
            "holds some changes committed and others not, check its files",
            letter);
    if (const std::string advice = volume.journal_advice(); !advice.empty())
        nbdkit_error("volume %c: %s", letter, advice.c_str());
    // The volume still serves, unprotected; the administrator must see why without -v.
    if (last.code != zv::drv::kErrPartitionTable)
        if (const std::string advice = volume.start_advice(); !advice.empty())
            nbdkit_error("volume %c: %s", letter, advice.c_str());
}

int zv_after_fork() {
    if (const auto started = host->start(true); !started) {
        nbdkit_error("%s", started.error().c_str());
        return -1;
    }
    for (const std::string& note : host->start_notes()) nbdkit_error("%s", note.c_str());
    for (const auto& volume : host->volumes()) report_start(volume.letter, *volume.host);
    return 0;
}

void zv_cleanup() {
    if (host) host->stop();
}

void zv_unload() {
    delete host;
    host = nullptr;
}

void* zv_open(int) { return host; }

int64_t zv_get_size(void*) { return static_cast<int64_t>(host->size_bytes()); }

int zv_block_size(void*, uint32_t* minimum, uint32_t* preferred, uint32_t* maximum) {
    // Partial sectors are handled here, so clients need not align (nbdfuse passes the
    // file system's byte ranges as they come); whole clusters are what the filter likes.
    *minimum = 1;
    *preferred = std::max<uint32_t>(4096, host->sector_size());
    *maximum = 0xFFFFFFFF;
    return 0;
}

// Every connection goes through the one filter of the volume, and a flush on any of them
// reaches the disk for all: clients may spread their requests over several connections.
int zv_can_multi_conn(void*) { return 1; }
// A disk whose partition table cannot be used is only read.
int zv_can_write(void*) { return host->writable() ? 1 : 0; }
int zv_can_flush(void*) { return 1; }
int zv_can_trim(void*) { return 1; }
int zv_can_zero(void*) { return 1; }
int zv_can_fast_zero(void*) { return 0; }
int zv_can_fua(void*) { return NBDKIT_FUA_NATIVE; }

int zv_pread(void*, void* buf, uint32_t count, uint64_t offset, uint32_t) {
    return answer(host->read(buf, count, offset));
}

int zv_pwrite(void*, const void* buf, uint32_t count, uint64_t offset, uint32_t flags) {
    const NtStatus st = host->write(buf, count, offset);
    if (!zv::nt_success(st) || !(flags & NBDKIT_FLAG_FUA)) return answer(st);
    return answer(host->flush());
}

int zv_zero(void*, uint32_t count, uint64_t offset, uint32_t flags) {
    const NtStatus st = host->zero(count, offset);
    if (!zv::nt_success(st) || !(flags & NBDKIT_FLAG_FUA)) return answer(st);
    return answer(host->flush());
}

int zv_trim(void*, uint32_t count, uint64_t offset, uint32_t flags) {
    const NtStatus st = host->trim(count, offset);
    if (!zv::nt_success(st) || !(flags & NBDKIT_FLAG_FUA)) return answer(st);
    return answer(host->flush());
}

int zv_flush(void*, uint32_t) { return answer(host->flush()); }

nbdkit_plugin make_plugin() {
    nbdkit_plugin p{};
    p.name = "zorvikdv";
    p.longname = "zorvik volume protection";
    p.version = "2.100";
    p.description = "serves a volume through its protection filter";
    p.config = zv_config;
    p.config_complete = zv_config_complete;
    p.config_help =
        "lower=PATH|URI   image file, block device or NBD URI (nbd+unix:///?socket=S,\n"
        "                 nbd://HOST/EXPORT): a volume or a whole disk (required)\n"
        "letter=X         drive letter of the volume, or of a disk's first NTFS partition\n"
        "letters=CDE      drive letters of a disk's NTFS partitions in table order\n"
        "root=DIR         the station's state folder (required)\n"
        "run=DIR          sockets and events (default ROOT/run)\n"
        "sector-size=N    sector size (default: the device's, 512 for a file)\n"
        "rest_limit=SIZE  memory for writes outside a whole disk's volumes (default 256M)";
    p.magic_config_key = nullptr;
    p.after_fork = zv_after_fork;
    p.cleanup = zv_cleanup;
    p.unload = zv_unload;
    p.open = zv_open;
    p.get_size = zv_get_size;
    p.block_size = zv_block_size;
    p.can_multi_conn = zv_can_multi_conn;
    p.can_write = zv_can_write;
    p.can_flush = zv_can_flush;
    p.can_trim = zv_can_trim;
    p.can_zero = zv_can_zero;
    p.can_fast_zero = zv_can_fast_zero;
    p.can_fua = zv_can_fua;
    p.pread = zv_pread;
    p.pwrite = zv_pwrite;
    p.zero = zv_zero;
    p.trim = zv_trim;
    p.flush = zv_flush;
    p.errno_is_preserved = 0;
    return p;
}

nbdkit_plugin plugin = make_plugin();

}  // namespace

NBDKIT_REGISTER_PLUGIN(plugin)
