#include "stores/key_store.h"

#include <algorithm>
#include <system_error>

#include "platform/private_file.h"

namespace zv::stores {
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kKeyMagic[4] = {'Z', 'V', 'K', '1'};
constexpr std::size_t kKeyFileSize = sizeof kKeyMagic + secure::kSecretKeyBytes;
constexpr std::size_t kReplayLimit = 1 << 20;

bool missing(const fs::path& file) {
    std::error_code ec;
    return fs::symlink_status(file, ec).type() == fs::file_type::not_found;
}

}  // namespace

Result<secure::KeyPair, std::string> load_or_make_key(const fs::path& file,
                                                      std::string_view group) {
    if (!secure::crypto_ready()) return Unexpected(std::string("no source of random numbers"));
    if (missing(file)) {
        secure::KeyPair made = secure::KeyPair::generate();
        std::vector<std::uint8_t> bytes(kKeyFileSize);
        std::copy(std::begin(kKeyMagic), std::end(kKeyMagic), bytes.begin());
        std::copy(made.secret().begin(), made.secret().end(), bytes.begin() + sizeof kKeyMagic);
        auto written = platform::write_private_file(file, bytes, group);
        std::fill(bytes.begin(), bytes.end(), 0);
        if (!written) return Unexpected(written.error());
        return made;
    }
    auto bytes = platform::read_private_file(file, kKeyFileSize);
    if (!bytes) return Unexpected(bytes.error());
    const bool framed = bytes->size() == kKeyFileSize &&
                        std::equal(kKeyMagic, kKeyMagic + sizeof kKeyMagic, bytes->begin());
    auto key = framed ? secure::KeyPair::from_secret(ConstBytes(*bytes).subspan(sizeof kKeyMagic))
                      : std::nullopt;
    std::fill(bytes->begin(), bytes->end(), 0);
    if (!key) return Unexpected(file.string() + ": not a key file of ours");
    return std::move(*key);
}

Result<secure::ReplayWindow, std::string> load_replay_window(const fs::path& file) {
    if (missing(file)) return secure::ReplayWindow{};
    auto bytes = platform::read_private_file(file, kReplayLimit);
    if (!bytes) return Unexpected(bytes.error());
    auto window = secure::ReplayWindow::parse(*bytes);
    if (!window) return Unexpected(file.string() + ": damaged replay state");
    return std::move(*window);
}

Result<void, std::string> save_replay_window(const fs::path& file,
                                             const secure::ReplayWindow& window,
                                             std::string_view group) {
    return platform::write_private_file(file, window.serialize(), group);
}

}  // namespace zv::stores
