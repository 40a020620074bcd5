#include "host/volume_host.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "driver/control_codes.h"
#include "host/device_io.h"
#include "host/start_advice.h"
#include "host/volume_pool.h"

namespace zv::host {

using zv::NtStatus;

namespace {

// A caller's event as the filter holds it: setting it signals the caller's object over
// the control socket's descriptor, however long after the request that handed it over.
class CallerEvent final : public drv::KernelEvent {
  public:
    explicit CallerEvent(std::shared_ptr<platform::SignalableEvent> event)
        : event_(std::move(event)) {}
    void set() override { event_->signal(); }
    void reset() override {}
    bool signalled() const override { return false; }
    bool wait_for(std::chrono::milliseconds) override { return false; }

  private:
    std::shared_ptr<platform::SignalableEvent> event_;
};

// The handles of the process that sent one control request: the events it passed along.
class CallerHandles final : public drv::HandleTable {
  public:
    explicit CallerHandles(const platform::ServedRequest& request) : request_(request) {}
    NtStatus reference_event(std::uint64_t handle,
                             std::shared_ptr<drv::KernelEvent>& out) override {
        auto event = request_.event_for(handle);
        if (!event) return STATUS_INVALID_HANDLE;
        out = std::make_shared<CallerEvent>(std::move(event));
        return STATUS_SUCCESS;
    }

  private:
    const platform::ServedRequest& request_;
};

// The system buffer goes back to the caller with a success or a warning (a cut name), never
// with an error.
bool output_copied(NtStatus status) { return raw(status) < 0xC0000000u; }

}  // namespace

std::u16string volume_device_name(char letter) {
    std::u16string name = u"\\Device\\ZorvikVolume";
    name.push_back(static_cast<char16_t>(letter));
    return name;
}

const char* state_name(drv::FilterState state) {
    switch (state) {
        case drv::FilterState::Passthrough:
            return "Passthrough";
        case drv::FilterState::Protected:
            return "Protected";
        case drv::FilterState::Committing:
            return "Committing";
        case drv::FilterState::WaitOnline:
            return "WaitOnline";
        case drv::FilterState::Loading:
            return "Loading";
        case drv::FilterState::Failed:
            return "Failed";
    }
    return "unknown";
}

Result<std::unique_ptr<VolumeHost>, std::string> VolumeHost::open(const HostConfig& config) {
    if (config.letter < 'A' || config.letter > 'Z')
        return Unexpected(std::string("the drive letter must be one of A to Z"));
    auto device = LowerDevice::open(config.lower.string(), config.sector_size,
                                    volume_device_name(config.letter));
    if (!device) return Unexpected(device.error());
    return std::make_unique<VolumeHost>(Key{}, config, std::move(*device));
}

Result<std::unique_ptr<VolumeHost>, std::string> VolumeHost::over(
    const HostConfig& config, std::unique_ptr<drv::BlockDevice> device) {
    if (config.letter < 'A' || config.letter > 'Z')
        return Unexpected(std::string("the drive letter must be one of A to Z"));
    return std::make_unique<VolumeHost>(Key{}, config, std::move(device));
}

VolumeHost::VolumeHost(Key, HostConfig config, std::unique_ptr<drv::BlockDevice> device)
    : config_(std::move(config)), device_(std::move(device)), pool_(make_volume_pool()) {}

VolumeHost::~VolumeHost() { stop(); }

drv::FilterState VolumeHost::state() const {
    return stack_ ? stack_->filter().state() : drv::FilterState::WaitOnline;
}

NtStatus VolumeHost::device_control(std::uint32_t code, std::uint8_t* buffer, std::uint32_t input,
                                    std::uint32_t output, std::uint64_t* information) {
    drv::Request r(drv::MajorFunction::DeviceControl);
    r.control_code = code;
    r.system_buffer = buffer;
    r.input_length = input;
    r.output_length = output;
    stack_->dispatch(r);
    r.wait();
    if (information) *information = r.information;
    return r.status;
}

Result<void, std::string> VolumeHost::start(bool serve_control) {
    if (stack_) return {};
    stack_ = std::make_unique<drv::VolumeStack>(*device_, *pool_);
    if (!nt_success(stack_->status())) {
        stack_.reset();
        return Unexpected("the filter cannot be attached to " + config_.lower.string());
    }
    stack_->set_loader(loader_override_ ? loader_override_ : &loader_);
    if (config_.log)
        stack_->commit().set_notice(
            [](void* self, const char* text) {
                auto& h = *static_cast<VolumeHost*>(self);
                h.config_.log(std::string("volume ") + h.config_.letter + ": " + text);
            },
            this);

    drv::Request start_device(drv::MajorFunction::Pnp, drv::kPnpStartDevice);
    stack_->dispatch(start_device);
    start_device.wait();

    // The mount manager asks for the device name first, then brings the volume online,
    // then creates its drive-letter link.
    std::vector<std::uint8_t> name(512);
    device_control(drv::kIoctlMountdevQueryDeviceName, name.data(), 0,
                   static_cast<std::uint32_t>(name.size()));

    std::uint8_t online_buffer[8] = {};
    device_control(drv::kIoctlVolumeOnline, online_buffer, 0, 0);

    std::u16string link = u"\\DosDevices\\";
    link.push_back(static_cast<char16_t>(config_.letter));
    link.push_back(u':');
    std::vector<std::uint8_t> link_record = counted_name(link);
    device_control(drv::kIoctlMountdevLinkCreated, link_record.data(),
                   static_cast<std::uint32_t>(link_record.size()), 0);

    if (serve_control) {
        auto socket = config_.paths.volume_socket(config_.letter);
        if (!socket) return Unexpected(std::string("no control socket for this drive letter"));
        socket_ = *socket;
        auto server = platform::ControlServer::start(
            socket_, [this](const platform::ServedRequest& r) { return control(r); });
        if (!server)
            return Unexpected("control socket " + socket_.string() + ": " + server.error());
        server_ = std::move(*server);
    }
    return {};
}

std::string VolumeHost::start_advice() {
    if (state() != drv::FilterState::Failed) return {};
    StartFacts facts;
    facts.error = stack_->filter().last_error();
    facts.served_sector_size = sector_size();
    std::uint8_t boot[512] = {};
    if (read_now(*device_, 0, boot, sizeof boot).whole(sizeof boot))
        facts.boot_sector_size = ntfs_bytes_per_sector(boot);
    return explain_start_failure(facts);
}

std::string VolumeHost::journal_advice() const {
    if (!stack_) return {};
    const drv::FilterState s = state();
    if (s != drv::FilterState::Protected && s != drv::FilterState::Passthrough) return {};
    const drv::VolumeGeometry& g = stack_->filter().geometry();
    if (g.header_cluster < 0 ||
        drv::commit_mark_offset(g.header_cluster, g.cluster_size, g.sector_size) >= 0)
        return {};
    return "clusters of one sector leave no room for the commit journal: a commit cut short "
           "(power loss, crash) is neither finished nor detected at the next start";
}

void VolumeHost::stop() {
    std::lock_guard g(stop_m_);
    if (server_) {
        server_->stop();
        server_.reset();
    }
    if (!stack_) return;
    // Removal: the map and everything redirected are dropped, nothing is written.
    drv::Request remove(drv::MajorFunction::Pnp, drv::kPnpRemoveDevice);
    stack_->dispatch(remove);
    stack_.reset();
}

NtStatus VolumeHost::transfer(drv::MajorFunction major, std::uint8_t* buffer, std::uint32_t count,
                              std::uint64_t offset) {
    drv::Request r(major);
    r.buffer = buffer;
    r.offset = offset;
    r.length = count;
    stack_->dispatch(r);
    r.wait();
    if (nt_success(r.status) && r.information < count) return STATUS_IO_DEVICE_ERROR;
    return r.status;
}

NtStatus VolumeHost::read(void* buffer, std::uint32_t count, std::uint64_t offset) {
    if (count == 0) return STATUS_SUCCESS;
    const std::uint64_t ss = sector_size();
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (offset % ss == 0 && count % ss == 0)
        return transfer(drv::MajorFunction::Read, out, count, offset);
    const std::uint64_t first = offset / ss * ss;
    const std::uint64_t end = (offset + count + ss - 1) / ss * ss;
    std::vector<std::uint8_t> whole(end - first);
    const NtStatus st = transfer(drv::MajorFunction::Read, whole.data(),
                                 static_cast<std::uint32_t>(whole.size()), first);
    if (nt_success(st)) std::memcpy(out, whole.data() + (offset - first), count);
    return st;
}

NtStatus VolumeHost::write(const void* buffer, std::uint32_t count, std::uint64_t offset) {
    if (count == 0) return STATUS_SUCCESS;
    const std::uint64_t ss = sector_size();
    // The filter only reads from a write's buffer.
    auto* in = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(buffer));
    if (offset % ss == 0 && count % ss == 0)
        return transfer(drv::MajorFunction::Write, in, count, offset);
    std::lock_guard g(partial_write_m_);
    const std::uint64_t first = offset / ss * ss;
    const std::uint64_t end = (offset + count + ss - 1) / ss * ss;
    std::vector<std::uint8_t> whole(end - first);
    const auto whole_size = static_cast<std::uint32_t>(whole.size());
    NtStatus st = transfer(drv::MajorFunction::Read, whole.data(), whole_size, first);
    if (!nt_success(st)) return st;
    std::memcpy(whole.data() + (offset - first), in, count);
    return transfer(drv::MajorFunction::Write, whole.data(), whole_size, first);
}

NtStatus VolumeHost::zero(std::uint32_t count, std::uint64_t offset) {
    return write_zeroes(count, offset, [this](const void* b, std::uint32_t n, std::uint64_t o) {
        return write(b, n, o);
    });
}

NtStatus VolumeHost::flush() {
    drv::Request r(drv::MajorFunction::FlushBuffers);
    stack_->dispatch(r);
    r.wait();
    return r.status;
}

NtStatus VolumeHost::trim(std::uint32_t count, std::uint64_t offset) {
    if (count == 0) return STATUS_SUCCESS;
    std::uint8_t dsm[kDsmRangesOffset + kDsmRangeSize] = {};
    store_le32(dsm, kDsmHeaderSize);
    store_le32(dsm + 4, kDsmActionTrim);
    store_le32(dsm + 20, kDsmRangesOffset);
    store_le32(dsm + 24, kDsmRangeSize);
    store_le64(dsm + kDsmRangesOffset, offset);
    store_le64(dsm + kDsmRangesOffset + 8, count);
    return device_control(drv::kIoctlManageDataSetAttributes, dsm, sizeof dsm, 0);
}

platform::ServedAnswer VolumeHost::control(const platform::ServedRequest& request) {
    platform::ServedAnswer answer;
    if (request.code == ctl::kCommit && config_.on_commit_request) config_.on_commit_request();
    const std::size_t input = request.input.size();
    std::vector<std::uint8_t> system_buffer(std::max<std::size_t>({input, request.output_size, 1}));
    if (input) std::memcpy(system_buffer.data(), request.input.data(), input);
    if (request.code == ctl::kCommit && before_commit_ && state() == drv::FilterState::Protected) {
        answer.status = before_commit_();
        if (!nt_success(answer.status)) return answer;
    }
    CallerHandles handles(request);
    drv::Request r(drv::MajorFunction::DeviceControl);
    r.control_code = request.code;
    r.system_buffer = system_buffer.data();
    r.input_length = static_cast<std::uint32_t>(input);
    r.output_length = request.output_size;
    r.caller_is_32bit = request.width == CallerWidth::Bits32;
    r.handles = &handles;
    stack_->dispatch(r);
    r.wait();
    answer.status = r.status;
    answer.information =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(r.information, UINT32_MAX));
    if (output_copied(r.status)) {
        const std::size_t n = std::min<std::uint64_t>(r.information, request.output_size);
        answer.output.assign(system_buffer.begin(),
                             system_buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return answer;
}

}  // namespace zv::host
