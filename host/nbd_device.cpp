#include "host/nbd_device.h"

#include <libnbd.h>

#include <algorithm>
#include <cerrno>

namespace zv::host {

namespace {

// Connections to one export when the server allows several: enough for nbdkit's worker
// threads to overlap, few enough to be cheap for the server.
constexpr std::size_t kMultiConnections = 4;
// The largest request sent when the server names no limit (the NBD protocol's usual one).
constexpr std::uint32_t kDefaultMaxRequest = 32u << 20;

std::string last_nbd_error() {
    const char* e = nbd_get_error();
    return e ? e : "unknown NBD error";
}

NtStatus last_nbd_status() {
    const int err = nbd_get_errno();
    return status_from_errno(err ? err : EIO);
}

void close_all(std::vector<nbd_handle*>& handles) {
    for (nbd_handle* h : handles) nbd_close(h);
    handles.clear();
}

Result<nbd_handle*, std::string> connect_one(const std::string& uri) {
    nbd_handle* h = nbd_create();
    if (!h) return Unexpected(last_nbd_error());
    if (nbd_connect_uri(h, uri.c_str()) != 0) {
        std::string e = last_nbd_error();
        nbd_close(h);
        return Unexpected(std::move(e));
    }
    return h;
}

}  // namespace

Result<std::unique_ptr<NbdDevice>, std::string> NbdDevice::connect(const std::string& uri,
                                                                   std::uint32_t sector_size,
                                                                   std::u16string device_name) {
    auto fail = [&](const std::string& what) { return Unexpected(uri + ": " + what); };
    if (sector_size != 0 && !valid_sector_size(sector_size))
        return fail("sector size must be a power of two from 512 to 65536");
    auto first = connect_one(uri);
    if (!first) return fail(first.error());
    std::vector<nbd_handle*> handles{*first};
    nbd_handle* h = handles.front();
    if (nbd_is_read_only(h) == 1) {
        close_all(handles);
        return fail("the export is read-only");
    }
    const std::int64_t size = nbd_get_size(h);
    if (size < 0) {
        std::string e = last_nbd_error();
        close_all(handles);
        return fail(e);
    }
    const std::int64_t minimum = nbd_get_block_size(h, LIBNBD_SIZE_MINIMUM);
    const std::int64_t maximum = nbd_get_block_size(h, LIBNBD_SIZE_MAXIMUM);
    const std::uint32_t sector =
        sector_size ? sector_size
                    : static_cast<std::uint32_t>(std::max<std::int64_t>(512, minimum));
    if (!valid_sector_size(sector) || (minimum > 0 && sector % minimum != 0)) {
        close_all(handles);
        return fail("unusable sector size " + std::to_string(sector));
    }
    std::uint32_t max_request = kDefaultMaxRequest;
    if (maximum > 0 && maximum < max_request)
        max_request = static_cast<std::uint32_t>(maximum) / sector * sector;
    if (max_request < sector) max_request = sector;
    const std::uint64_t usable = static_cast<std::uint64_t>(size) / sector * sector;
    if (usable == 0) {
        close_all(handles);
        return fail("smaller than one sector");
    }
    const bool can_flush = nbd_can_flush(h) == 1;
    const bool can_trim = nbd_can_trim(h) == 1;
    // Without multi-conn a flush on one connection says nothing of another: one it is.
    if (nbd_can_multi_conn(h) == 1) {
        while (handles.size() < kMultiConnections) {
            auto more = connect_one(uri);
            if (!more) break;  // the first one serves alone
            handles.push_back(*more);
        }
    }
    return std::make_unique<NbdDevice>(Key{}, std::move(handles), sector, usable, max_request,
                                       can_flush, can_trim, std::move(device_name));
}

NbdDevice::NbdDevice(Key, std::vector<nbd_handle*> handles, std::uint32_t sector_size,
                     std::uint64_t size, std::uint32_t max_request, bool can_flush, bool can_trim,
                     std::u16string name)
    : LowerDevice(std::move(name), sector_size, size),
      handles_(std::move(handles)),
      max_request_(max_request),
      can_flush_(can_flush),
      can_trim_(can_trim) {}

NbdDevice::~NbdDevice() {
    // A clean end of each connection: the server may keep the export open for others.
    for (nbd_handle* h : handles_) nbd_shutdown(h, 0);
    close_all(handles_);
}

nbd_handle* NbdDevice::next() {
    return handles_[next_.fetch_add(1, std::memory_order_relaxed) % handles_.size()];
}

NtStatus NbdDevice::transfer(bool write, std::uint64_t offset, std::uint8_t* buffer,
                             std::size_t length) {
    nbd_handle* h = next();
    std::size_t done = 0;
    while (done < length) {
        const std::size_t n = std::min<std::size_t>(length - done, max_request_);
        const int rc = write ? nbd_pwrite(h, buffer + done, n, offset + done, 0)
                             : nbd_pread(h, buffer + done, n, offset + done, 0);
        if (rc != 0) return last_nbd_status();
        done += n;
    }
    return STATUS_SUCCESS;
}

void NbdDevice::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
                     drv::IoCompletion done, void* context) {
    length = within_disk(size_bytes(), offset, length);
    const NtStatus st = transfer(false, offset, buffer, length);
    done(context, st, nt_success(st) ? length : 0);
}

void NbdDevice::write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
                      drv::IoCompletion done, void* context) {
    length = within_disk(size_bytes(), offset, length);
    // libnbd only reads from a write's buffer.
    const NtStatus st = transfer(true, offset, const_cast<std::uint8_t*>(buffer), length);
    done(context, st, nt_success(st) ? length : 0);
}

NtStatus NbdDevice::sync() {
    // A server that offers no flush writes through: there is nothing to wait for.
    if (!can_flush_) return STATUS_SUCCESS;
    return nbd_flush(next(), 0) == 0 ? STATUS_SUCCESS : last_nbd_status();
}

NtStatus NbdDevice::discard(std::uint64_t offset, std::uint64_t length) {
    if (!can_trim_) return STATUS_SUCCESS;
    while (length > 0) {
        const std::uint64_t n = std::min<std::uint64_t>(length, max_request_);
        if (nbd_trim(next(), n, offset, 0) != 0) return last_nbd_status();
        offset += n;
        length -= n;
    }
    return STATUS_SUCCESS;
}

}  // namespace zv::host
