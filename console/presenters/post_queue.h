#pragma once
// The way from the core's threads to the window thread: calls queue here and reach the
// window thread as one flush at a time, which works for a few milliseconds and then lets
// the window breathe before the next.
//
// Threads: enqueue is called from any thread; the flushes run on the window thread.
#include <deque>
#include <functional>
#include <mutex>

namespace zv::console {

class PostQueue {
  public:
    using Post = std::function<void(std::function<void()>)>;
    // `post` runs a function later on the window thread.
    explicit PostQueue(Post post) : post_(std::move(post)) {}
    PostQueue(const PostQueue&) = delete;
    PostQueue& operator=(const PostQueue&) = delete;

    void enqueue(std::function<void()> f);

  private:
    void flush();

    Post post_;
    std::mutex lock_;
    std::deque<std::function<void()>> pending_;
    bool flush_posted_ = false;
};

}  // namespace zv::console
