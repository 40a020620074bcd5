#include "manager/manager_env.h"

#include "base/text.h"
#include "platform/local_queues.h"

namespace zv::manager {

bool send_queue_text(const platform::StationPaths& paths, std::string_view queue,
                     std::string_view utf8_text) {
    // The status display reads 8-bit text; a short time limit, as nobody may be listening.
    const auto r = platform::queue_send(paths, queue, platform::queue_text(utf8_to_ansi(utf8_text)),
                                        0, std::chrono::seconds(5));
    return r.has_value();
}

}  // namespace zv::manager
