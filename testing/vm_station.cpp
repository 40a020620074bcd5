#include "testing/vm_station.h"

#include <fstream>
#include <span>
#include <thread>

#include "platform/unix_socket.h"
#include "testing/files.h"
#include "testing/station.h"

namespace zv::e2e {

using namespace std::chrono_literals;

fs::path vm_script() { return fs::path(ZV_SOURCE_DIR) / "packaging" / "zorvik-vm"; }
fs::path vm_guest_maker() {
    return fs::path(ZV_SOURCE_DIR) / "testing" / "vm_guest" / "make-initramfs";
}

namespace {

std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

}  // namespace

VmStation::VmStation(std::string lower, fs::path dir, char letter)
    : lower_(std::move(lower)), dir_(std::move(dir)), letter_(letter) {
    fs::create_directories(run());
    fs::create_directories(dir_ / "vms");
    env_ = {"ZORVIK_VMS=" + (dir_ / "vms").string(), "ZORVIK_ROOT=" + root().string(),
            "ZORVIK_RUN=" + run().string(), std::string("ZORVIK_PLUGIN=") + plugin_path()};
    for (const std::string& e : plugin_env())
        if (e.rfind("LD_PRELOAD=", 0) == 0) env_.push_back("ZORVIK_PLUGIN_PRELOAD=" + e.substr(11));
    // TCG unless the run asks for another (ZV_VM_ACCEL=auto|kvm): it works on every
    // machine, and a /dev/kvm that is there does not always boot a guest (nested, sandboxed).
    const char* accel = std::getenv("ZV_VM_ACCEL");
    std::ofstream(dir_ / "vms" / "vm.conf")
        << "lower = " << lower_ << "\n"
        << "letter = " << letter_ << "\n"
        << "memory = 256\n"
        << "accel = " << (accel && *accel ? accel : "tcg") << "\n"
        << "kernel = " << (dir_ / "guest" / "kernel").string() << "\n"
        << "initrd = " << (dir_ / "guest" / "initramfs.gz").string() << "\n"
        << "append = console=ttyS0 quiet panic=-1\n"
        << "power_timeout = 20\n";
}

bool VmStation::prepare(std::string* error, bool* missing) {
    *missing = false;
    if (fs::exists(dir_ / "guest" / "initramfs.gz")) return true;
    std::string out;
    const int rc = test::run({vm_guest_maker().string(), (dir_ / "guest").string()}, &out, 120s);
    if (rc == 0) return true;
    *missing = rc == 77;
    *error = out;
    return false;
}

bool VmStation::start(std::string* error) {
    if (!runner_.spawn({"bash", vm_script().string(), "run", "vm"}, dir_ / "runner.log", env_)) {
        *error = "zorvik-vm cannot be started";
        return false;
    }
    return true;
}

void VmStation::stop() { runner_.stop(60s); }

bool VmStation::wait_off(std::chrono::milliseconds timeout) { return runner_.wait_exit(timeout); }

std::string VmStation::console_text() const {
    return test::read_text(run() / "vm" / "vm.console.log");
}

std::string VmStation::log_tail() const {
    std::string all = test::read_text(dir_ / "runner.log") + "\n--- vm.log\n" +
                      test::read_text(run() / "vm" / "vm.log") + "\n--- console\n" + console_text();
    return all.size() > 6000 ? all.substr(all.size() - 6000) : all;
}

std::optional<double> VmStation::wait_ready(int boot, std::chrono::milliseconds timeout) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool up = test::wait_until(
        [&] {
            return count_of(console_text(), "ZV-READY") >= static_cast<std::size_t>(boot) ||
                   !runner_.alive();
        },
        timeout);
    if (!up || count_of(console_text(), "ZV-READY") < static_cast<std::size_t>(boot))
        return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool VmStation::type(const std::string& line) {
    auto fd = platform::unix_connect(run() / "vm" / "vm.console");
    if (!fd) return false;
    const std::string text = line + "\n";
    const bool sent = platform::send_all(
        fd->get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The console takes the line before the connection goes.
    std::this_thread::sleep_for(200ms);
    return sent;
}

int VmStation::guest(const std::string& line, std::chrono::milliseconds timeout) {
    const std::string tag = "ZV-DONE-" + std::to_string(++commands_) + "-";
    // The echo of the typed line must not look like its answer: the shell joins the quotes.
    const std::string typed_tag = "ZV-\"\"DONE-" + std::to_string(commands_) + "-";
    if (!type(line + "; echo " + typed_tag + "$?")) return -1;
    std::size_t at = std::string::npos;
    test::wait_until(
        [&] {
            at = console_text().find(tag);
            return at != std::string::npos || !runner_.alive();
        },
        timeout);
    if (at == std::string::npos) return -1;
    const std::string text = console_text();
    return std::atoi(text.c_str() + at + tag.size());
}

int VmStation::power(const std::string& command, std::string* output) {
    return test::run({"bash", vm_script().string(), command, "vm"}, output, 60s, true, env_);
}

}  // namespace zv::e2e
