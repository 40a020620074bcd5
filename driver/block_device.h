#pragma once
// The device below the filter: asynchronous byte-range transfers whose completion may run
// inline or on another thread, plus the requests the filter passes down unchanged.
#include <cstddef>
#include <cstdint>

#include "base/nt_status.h"
#include "driver/kernel_env.h"

namespace zv::drv {

// Device flags and characteristics the filter takes over from the device below.
inline constexpr std::uint32_t kDoBufferedIo = 0x00000004;
inline constexpr std::uint32_t kDoDirectIo = 0x00000010;
inline constexpr std::uint32_t kDoDeviceInitializing = 0x00000080;
inline constexpr std::uint32_t kDoPowerPagable = 0x00002000;
inline constexpr std::uint32_t kDoPowerInrush = 0x00004000;

inline constexpr std::uint32_t kFileRemovableMedia = 0x00000001;
inline constexpr std::uint32_t kFileReadOnlyDevice = 0x00000002;
inline constexpr std::uint32_t kFileFloppyDiskette = 0x00000004;
inline constexpr std::uint32_t kFileWriteOnceMedia = 0x00000008;

// Called once per transfer with its status and the bytes actually moved.
using IoCompletion = void (*)(void* context, NtStatus status, std::size_t bytes);

class BlockDevice {
  public:
    virtual ~BlockDevice() = default;

    virtual std::uint32_t sector_size() const = 0;
    virtual std::uint64_t size_bytes() const = 0;

    // Transfers `length` bytes at byte `offset`; `done` runs exactly once, possibly before
    // the call returns. The buffer must stay valid until then.
    virtual void read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
                      IoCompletion done, void* context) = 0;
    virtual void write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
                       IoCompletion done, void* context) = 0;

    // Makes every write completed before the call durable on the medium (a cache flush);
    // `done` runs exactly once, possibly before the call returns. Ordering points of the
    // commit journal rely on it. The default has no cache to flush.
    virtual void flush(IoCompletion done, void* context) { done(context, STATUS_SUCCESS, 0); }

    // A request passed down unchanged (read, write, flush, trim and other device controls,
    // plug and play, power); the device completes it. The default moves read and write
    // requests through read()/write() and completes everything else with success.
    virtual void forward(Request& request);

    virtual std::uint32_t device_flags() const { return kDoDirectIo; }
    virtual std::uint32_t characteristics() const { return 0; }
};

}  // namespace zv::drv
