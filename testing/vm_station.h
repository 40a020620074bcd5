#pragma once
// A virtual PC as a station for end-to-end scenarios: packaging/zorvik-vm runs a small Linux
// guest (Debian's kernel, busybox and ntfs-3g in an initramfs made by
// testing/vm_guest/make-initramfs) from a disk served by nbdkit with the zorvikdv plugin.
// The test types shell lines on the guest's serial console and reads what it printed.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/process.h"

namespace zv::e2e {

namespace fs = std::filesystem;

class VmStation {
  public:
    // `lower`: the disk (a path or an NBD URI); `dir`: the station's folder (root, run,
    // the VM's configuration, the guest's kernel and initramfs).
    VmStation(std::string lower, fs::path dir, char letter = 'C');
    ~VmStation() { stop(); }

    // Makes the guest's initramfs once per folder. Exit 77 from the maker: a missing part
    // (the message then in *error, and true in *missing).
    bool prepare(std::string* error, bool* missing);
    // Starts zorvik-vm run in the background; false when it did not start.
    bool start(std::string* error);
    // Ends the runner (it powers the guest off at once and stops the volume).
    void stop();
    // Whether the runner ended by itself within the time (the guest powered off).
    bool wait_off(std::chrono::milliseconds timeout);
    bool running() { return runner_.alive(); }

    // Waits for the guest's n-th "ZV-READY" line (its n-th boot, from 1); the seconds from
    // the call, or nullopt at the timeout.
    std::optional<double> wait_ready(int boot, std::chrono::milliseconds timeout);
    // Runs one shell line in the guest; its exit status, or -1 at the timeout.
    int guest(const std::string& line,
              std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Types a line that ends the boot ("reboot -f", "poweroff -f").
    bool type(const std::string& line);

    // zorvik-vm with a command for this VM (restart, poweroff, forced-restart, ...).
    int power(const std::string& command, std::string* output = nullptr);
    std::string console_text() const;
    std::string log_tail() const;
    fs::path root() const { return dir_ / "root"; }
    fs::path run() const { return dir_ / "root" / "run"; }
    const std::vector<std::string>& env() const { return env_; }

  private:
    std::string lower_;
    fs::path dir_;
    char letter_;
    std::vector<std::string> env_;
    test::Child runner_;
    int commands_ = 0;
};

// The script and the guest maker in the source tree.
fs::path vm_script();
fs::path vm_guest_maker();

}  // namespace zv::e2e
