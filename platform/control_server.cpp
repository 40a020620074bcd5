#include "platform/control_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "base/bytes.h"
#include "platform/control_frame.h"
#include "platform/unix_socket.h"

namespace zv::platform {

std::shared_ptr<SignalableEvent> ServedRequest::event_for(std::uint64_t handle) const {
    for (const auto& e : events)
        if (e && e->client_handle() == handle) return e;
    return nullptr;
}

struct ControlServer::State {
    State(UnixListener l, std::unique_ptr<Event> stop, ControlHandler h)
        : listener(std::move(l)), stop_event(std::move(stop)), handler(std::move(h)) {}

    UnixListener listener;
    std::unique_ptr<Event> stop_event;  // manual reset: once set, every wait sees it
    ControlHandler handler;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    struct Connection {
        UniqueFd fd;
        std::thread thread;
        bool done = false;
    };
    std::mutex mu;
    std::condition_variable changed;
    std::list<Connection> connections;  // guarded by mu

    int stop_fd() const { return stop_event->fd(); }
    void accept_loop();
    void serve(Connection& c);
    bool serve_one(int fd);
    bool answer(int fd, const ServedAnswer& a, std::uint32_t output_size);
    void reap_done();  // mu held
};

void ControlServer::State::reap_done() {
    for (auto it = connections.begin(); it != connections.end();) {
        if (it->done) {
            it->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void ControlServer::State::accept_loop() {
    for (;;) {
        {
            std::unique_lock lock(mu);
            reap_done();
            changed.wait(lock, [&] {
                return stopping.load() || static_cast<int>(connections.size()) < kMaxConnections ||
                       std::any_of(connections.begin(), connections.end(),
                                   [](const Connection& c) { return c.done; });
            });
            if (stopping) return;
            reap_done();
            if (static_cast<int>(connections.size()) >= kMaxConnections) continue;
        }
        if (!wait_readable(listener.fd(), std::nullopt, stop_fd())) {
            if (stopping) return;
            continue;
        }
        UniqueFd c = listener.accept();
        if (!c) {
            if (errno == EMFILE || errno == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        std::lock_guard lock(mu);
        connections.emplace_back();
        Connection& conn = connections.back();
        conn.fd = std::move(c);
        conn.thread = std::thread([this, &conn] { serve(conn); });
    }
}

void ControlServer::State::serve(Connection& c) {
    while (!stopping && serve_one(c.fd.get())) {
    }
    std::lock_guard lock(mu);
    c.fd.reset();  // the caller sees the end now, not when the thread is reaped
    c.done = true;
    changed.notify_all();
}

bool ControlServer::State::answer(int fd, const ServedAnswer& a, std::uint32_t output_size) {
    AnswerHeader h;
    h.status = a.status;
    h.information = a.information;
    h.output_length = static_cast<std::uint32_t>(
        std::min<std::size_t>({a.output.size(), output_size, kMaxControlOutput}));
    std::vector<std::uint8_t> frame(AnswerHeader::kSize);
    h.encode(frame.data());
    frame.insert(frame.end(), a.output.begin(), a.output.begin() + h.output_length);
    // No deadline: stop() shuts the socket down, which wakes a sender stuck on a full one.
    return send_all(fd, frame);
}

// One request and its answer; false ends the connection.
bool ControlServer::State::serve_one(int fd) {
    // Idle between requests for as long as the caller likes; within a frame, not.
    if (!wait_readable(fd, std::nullopt, stop_fd())) return false;
    const Deadline deadline = Clock::now() + kFrameTimeout;
    std::uint8_t head[RequestHeader::kSize];
    std::vector<UniqueFd> passed;
    if (!recv_exact(fd, head, deadline, stop_fd(), &passed)) return false;
    auto h = RequestHeader::decode(head);
    if (!h) return false;
    if (!h->within_limits()) {
        // The rest of the frame is never read, so the connection cannot go on.
        ServedAnswer refuse;
        refuse.status = STATUS_INVALID_PARAMETER;
        answer(fd, refuse, 0);
        return false;
    }
    if (passed.size() != h->event_count) return false;

    std::vector<std::uint8_t> body(8 * std::size_t(h->event_count) + h->input_length);
    if (!recv_exact(fd, body, deadline, stop_fd())) return false;

    ServedRequest req;
    req.code = h->code;
    req.input = std::span<const std::uint8_t>(body).subspan(8 * std::size_t(h->event_count));
    req.output_size = h->output_size;
    req.width = h->width;
    bool events_ok = true;
    for (std::size_t i = 0; i < passed.size(); ++i) {
        if (!is_eventfd(passed[i].get())) {
            events_ok = false;
            break;
        }
        req.events.push_back(
            std::make_shared<SignalableEvent>(passed[i].release(), load_le64(body.data() + 8 * i)));
    }
    ServedAnswer a;
    if (!events_ok) {
        a.status = STATUS_OBJECT_TYPE_MISMATCH;
    } else {
        try {
            a = handler(req);
        } catch (...) {
            a = ServedAnswer{STATUS_UNSUCCESSFUL, 0, {}};
        }
    }
    return answer(fd, a, h->output_size);
}

Result<std::unique_ptr<ControlServer>, std::string> ControlServer::start(
    const std::filesystem::path& socket_path, ControlHandler handler) {
    auto listener = UnixListener::listen(socket_path);
    if (!listener) return Unexpected(listener.error());
    auto stop = Event::create(EventReset::Manual);
    if (!stop) return Unexpected("no descriptors: " + socket_path.string());
    auto state = std::make_unique<State>(std::move(*listener), std::move(stop), std::move(handler));
    State* s = state.get();
    s->acceptor = std::thread([s] { s->accept_loop(); });
    return std::make_unique<ControlServer>(Key{}, std::move(state));
}

ControlServer::ControlServer(Key, std::unique_ptr<State> state) : state_(std::move(state)) {}

ControlServer::~ControlServer() { stop(); }

const std::filesystem::path& ControlServer::path() const { return state_->listener.path(); }

void ControlServer::stop() {
    if (state_->stopping.exchange(true)) return;
    state_->stop_event->set();
    {
        std::lock_guard lock(state_->mu);
        state_->changed.notify_all();
    }
    state_->acceptor.join();
    {
        std::lock_guard lock(state_->mu);
        // Wake senders blocked on a full socket; readers see the stop event.
        for (auto& c : state_->connections)
            if (c.fd) ::shutdown(c.fd.get(), SHUT_RDWR);
    }
    for (;;) {
        std::thread t;
        {
            std::lock_guard lock(state_->mu);
            if (state_->connections.empty()) break;
            t = std::move(state_->connections.front().thread);
        }
        if (t.joinable()) t.join();
        std::lock_guard lock(state_->mu);
        state_->connections.pop_front();
    }
    state_->listener.close();
}

}  // namespace zv::platform
