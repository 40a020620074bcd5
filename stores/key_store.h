#pragma once
// Secure mode's files on a station or console: its own key pair (made on first start) and
// the replay window of the senders it heard. Both live in the state folder, outside any
// protected volume, so a restart that discards a volume rolls neither back.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "secure/identity.h"
#include "secure/replay_window.h"

namespace zv::stores {

// The key pair in `file`, or a new one written there when there is none yet. A file that
// is there but unreadable, damaged or open to others is an error, never silently replaced.
Result<secure::KeyPair, std::string> load_or_make_key(const std::filesystem::path& file,
                                                      std::string_view group);

// An empty window when the file does not exist yet.
Result<secure::ReplayWindow, std::string> load_replay_window(const std::filesystem::path& file);
Result<void, std::string> save_replay_window(const std::filesystem::path& file,
                                             const secure::ReplayWindow& window,
                                             std::string_view group);

}  // namespace zv::stores
