#include "host/disk_host.h"

#include <algorithm>
#include <cstring>

#include "driver/control_codes.h"
#include "host/device_io.h"
#include "host/file_device.h"
#include "host/lower_device.h"
#include "host/partition_device.h"

namespace zv::host {

namespace {

namespace disk = drv::disk;

// The whole disk under the one volume that stands for a disk with an unusable table:
// reads pass, nothing is written.
class ReadOnlyView final : public drv::BlockDevice {
  public:
    explicit ReadOnlyView(drv::BlockDevice& disk) : disk_(disk) {}
    std::uint32_t sector_size() const override { return disk_.sector_size(); }
    std::uint64_t size_bytes() const override { return disk_.size_bytes(); }
    void read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
              drv::IoCompletion done, void* context) override {
        disk_.read(offset, buffer, length, done, context);
    }
    void write(std::uint64_t, const std::uint8_t*, std::size_t, drv::IoCompletion done,
               void* context) override {
        done(context, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    void forward(drv::Request& request) override {
        if (request.major == drv::MajorFunction::Write)
            return request.complete(STATUS_INVALID_DEVICE_REQUEST, 0);
        if (request.major == drv::MajorFunction::DeviceControl &&
            request.control_code == drv::kIoctlManageDataSetAttributes)
            return request.complete(STATUS_SUCCESS, 0);
        if (request.major == drv::MajorFunction::Read) return BlockDevice::forward(request);
        disk_.forward(request);
    }

  private:
    drv::BlockDevice& disk_;
};

// The start of that volume: Failed at once, with the table's fault as its last error.
class RefusingLoader final : public drv::VolumeLoader {
  public:
    explicit RefusingLoader(disk::TableFault fault) : fault_(fault) {}
    void start(drv::VolumeFilter& filter, drv::Request& online) override {
        filter.enter_failed(drv::kErrPartitionTable, static_cast<std::uint32_t>(fault_));
        filter.loading_finished(online);
    }

  private:
    disk::TableFault fault_;
};

}  // namespace

Result<std::unique_ptr<DiskHost>, std::string> DiskHost::open(const DiskConfig& config) {
    const char first = config.letters.empty() ? 'C' : config.letters.front();
    auto device =
        LowerDevice::open(config.lower.string(), config.sector_size, volume_device_name(first));
    if (!device) return Unexpected(device.error());
    DiskConfig c = config;
    // Only an image file can be slowed; the tests that cut commits use one.
    if (auto* file = dynamic_cast<FileDevice*>(device->get());
        file && config.commit_write_pause.count() > 0) {
        const auto pause = config.commit_write_pause;
        c.on_commit_request = [file, pause] { file->pause_writes(pause); };
    }
    auto host = std::make_unique<DiskHost>(Key{}, std::move(c), std::move(*device));
    if (auto built = host->build(); !built) return Unexpected(built.error());
    return host;
}

DiskHost::DiskHost(Key, DiskConfig config, std::unique_ptr<drv::BlockDevice> disk)
    : config_(std::move(config)), disk_(std::move(disk)), device_(disk_.get()) {}

DiskHost::~DiskHost() { stop(); }

Result<void, std::string> DiskHost::build() {
    for (char c : config_.letters)
        if (c < 'A' || c > 'Z') return Unexpected(std::string("the drive letters must be A to Z"));
    const char first = config_.letters.empty() ? 'C' : config_.letters.front();
    std::string letters;
    for (char c : config_.letters) letters.push_back(c);
    if (letters.empty()) letters.push_back('C');
    journal_ = config_.paths.root / ("rest-of-disk-" + letters + ".journal");

    // A commit of the rest cut short is finished before anything reads the disk.
    if (const auto finished = RestOverlay::finish_cut_commit(*device_, journal_); !finished)
        finished_note_ = "the journal " + journal_.string() +
                         " of a commit cut short cannot be used; the rest of the disk holds "
                         "some of its changes committed and others not";
    else if (*finished > 0)
        finished_note_ =
            "the last commit of the rest of the disk was cut short and is finished "
            "now from its journal (" +
            std::to_string(*finished) + " blocks)";

    const disk::ReadAt read = [this](std::uint64_t offset, std::span<std::uint8_t> out) {
        return read_now(*device_, offset, out.data(), out.size()).whole(out.size());
    };
    auto layout = disk::read_layout(read, device_->size_bytes(), device_->sector_size());
    HostConfig vc;
    vc.paths = config_.paths;
    vc.sector_size = config_.sector_size;
    vc.log = config_.log;
    vc.lower = config_.lower;
    vc.on_commit_request = config_.on_commit_request;
    if (!layout) {
        table_error_ = layout.error();
        refusing_loader_ = std::make_unique<RefusingLoader>(layout.error().fault);
        vc.letter = first;
        auto host = VolumeHost::over(vc, std::make_unique<ReadOnlyView>(*device_));
        if (!host) return Unexpected(host.error());
        (*host)->set_loader(refusing_loader_.get());
        volumes_.push_back({disk::Partition{0, 0, device_->size_bytes()}, first, std::move(*host)});
        return {};
    }
    layout_ = std::move(*layout);
    if (layout_.scheme == disk::Scheme::None) {
        single_ = true;
        vc.letter = first;
        auto host = VolumeHost::over(vc, std::move(disk_));
        if (!host) return Unexpected(host.error());
        volumes_.push_back({disk::Partition{0, 0, device_->size_bytes()}, first, std::move(*host)});
        return {};
    }
    rest_ = std::make_unique<RestOverlay>(*device_, config_.rest_limit);
    char next = first;
    std::size_t index = 0;
    for (const disk::Partition& p : layout_.partitions) {
        if (!p.ntfs) continue;
        const char letter = index < config_.letters.size() ? config_.letters[index] : next;
        ++index;
        if (letter > 'Z') return Unexpected(std::string("more NTFS partitions than drive letters"));
        next = static_cast<char>(letter + 1);
        for (const Volume& v : volumes_)
            if (v.letter == letter)
                return Unexpected(std::string("two volumes of the disk would be ") + letter + ":");
        HostConfig c = vc;
        c.letter = letter;
        auto host =
            VolumeHost::over(c, std::make_unique<PartitionDevice>(*device_, p.offset, p.size,
                                                                  volume_device_name(letter)));
        if (!host) return Unexpected(host.error());
        volumes_.push_back({p, letter, std::move(*host)});
    }
    std::sort(volumes_.begin(), volumes_.end(), [](const Volume& a, const Volume& b) {
        return a.partition.offset < b.partition.offset;
    });
    return {};
}

Result<void, std::string> DiskHost::start(bool serve_control) {
    for (Volume& v : volumes_) {
        if (rest_) {
            VolumeHost* self = v.host.get();
            v.host->set_before_commit([this, self] { return commit_rest(self); });
        }
        if (auto started = v.host->start(serve_control); !started) return started;
    }
    if (rest_) {
        const bool any = std::any_of(volumes_.begin(), volumes_.end(), [](const Volume& v) {
            return v.host->state() == drv::FilterState::Protected;
        });
        rest_->set_active(any);
    }
    return {};
}

void DiskHost::stop() {
    for (Volume& v : volumes_) v.host->stop();
}

std::vector<std::string> DiskHost::start_notes() {
    std::vector<std::string> notes;
    if (!finished_note_.empty()) notes.push_back(finished_note_);
    if (table_error_) {
        notes.push_back("the partition table cannot be used: " + table_error_->reason +
                        "; the disk is served read-only and nothing of it is protected");
        return notes;
    }
    if (!layout_.note.empty()) notes.push_back("partition table: " + layout_.note);
    if (single_) return notes;
    std::string table = std::string(layout_.scheme == disk::Scheme::Gpt ? "GPT" : "MBR") +
                        " with " + std::to_string(layout_.partitions.size()) +
                        " partitions, sectors of " + std::to_string(layout_.sector_size) +
                        " bytes; volumes:";
    for (const Volume& v : volumes_)
        table += std::string(" ") + v.letter + ": (partition " +
                 std::to_string(v.partition.number) + ")";
    if (volumes_.empty()) table += " none (no NTFS partition)";
    notes.push_back(table);
    if (rest_ && rest_->active())
        notes.push_back("the rest of the disk is kept in memory until a commit (at most " +
                        (config_.rest_limit % (1u << 20)
                             ? std::to_string(config_.rest_limit >> 10) + " KiB)"
                             : std::to_string(config_.rest_limit >> 20) + " MiB)"));
    return notes;
}

NtStatus DiskHost::commit_rest(const VolumeHost* committing) {
    if (!rest_ || !rest_->active()) return STATUS_SUCCESS;
    const NtStatus st = rest_->commit(journal_);
    if (!nt_success(st)) return st;
    // The committed volume passes writes straight on from now; the rest does the same
    // once no volume of the disk is protected any more.
    const bool others = std::any_of(volumes_.begin(), volumes_.end(), [&](const Volume& v) {
        return v.host.get() != committing && v.host->state() == drv::FilterState::Protected;
    });
    rest_->set_active(others);
    return STATUS_SUCCESS;
}

template <class VolumeOp, class RestOp>
NtStatus DiskHost::route(std::uint32_t count, std::uint64_t offset, VolumeOp on_volume,
                         RestOp on_rest) {
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint64_t at = offset + done;
        const std::uint32_t left = count - done;
        std::uint64_t rest_end = at + left;
        NtStatus st = STATUS_SUCCESS;
        bool handled = false;
        for (Volume& v : volumes_) {
            const std::uint64_t start = v.partition.offset;
            const std::uint64_t end = start + v.partition.size;
            if (at >= start && at < end) {
                const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, end - at));
                st = on_volume(*v.host, done, n, at - start);
                done += n;
                handled = true;
                break;
            }
            if (start > at) rest_end = std::min(rest_end, start);
        }
        if (!handled) {
            const auto n = static_cast<std::uint32_t>(rest_end - at);
            st = on_rest(done, n, at);
            done += n;
        }
        if (!nt_success(st)) return st;
    }
    return STATUS_SUCCESS;
}

template <class Op>
NtStatus DiskHost::route_bytes(std::uint32_t count, std::uint64_t offset, Op op) {
    return route(
        count, offset,
        [&](VolumeHost& v, std::uint32_t at, std::uint32_t n, std::uint64_t o) {
            return op(v, at, n, o);
        },
        [&](std::uint32_t at, std::uint32_t n, std::uint64_t o) { return op(*rest_, at, n, o); });
}

NtStatus DiskHost::read(void* buffer, std::uint32_t count, std::uint64_t offset) {
    if (single_ || table_error_) return volumes_.front().host->read(buffer, count, offset);
    auto* out = static_cast<std::uint8_t*>(buffer);
    return route_bytes(count, offset,
                       [out](auto& to, std::uint32_t at, std::uint32_t n, std::uint64_t o) {
                           return to.read(out + at, n, o);
                       });
}

NtStatus DiskHost::write(const void* buffer, std::uint32_t count, std::uint64_t offset) {
    if (table_error_) return STATUS_INVALID_DEVICE_REQUEST;
    if (single_) return volumes_.front().host->write(buffer, count, offset);
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    return route_bytes(count, offset,
                       [in](auto& to, std::uint32_t at, std::uint32_t n, std::uint64_t o) {
                           return to.write(in + at, n, o);
                       });
}

NtStatus DiskHost::zero(std::uint32_t count, std::uint64_t offset) {
    if (single_) return volumes_.front().host->zero(count, offset);
    return write_zeroes(count, offset, [this](const void* b, std::uint32_t n, std::uint64_t o) {
        return write(b, n, o);
    });
}

NtStatus DiskHost::flush() {
    NtStatus result = STATUS_SUCCESS;
    for (Volume& v : volumes_)
        if (const NtStatus st = v.host->flush(); !nt_success(st)) result = st;
    if (!single_ && !table_error_)
        if (const NtStatus st = flush_now(*device_); !nt_success(st)) result = st;
    return result;
}

NtStatus DiskHost::trim(std::uint32_t count, std::uint64_t offset) {
    if (table_error_) return STATUS_SUCCESS;
    if (single_) return volumes_.front().host->trim(count, offset);
    // Outside the volumes a trim is only advice: it is not passed on.
    return route(
        count, offset,
        [&](VolumeHost& v, std::uint32_t, std::uint32_t n, std::uint64_t o) {
            return v.trim(n, o);
        },
        [&](std::uint32_t, std::uint32_t, std::uint64_t) { return STATUS_SUCCESS; });
}

}  // namespace zv::host
