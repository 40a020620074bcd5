#pragma once
// A volume host with a tiny handler, shared by the client and server tests: get version
// answers, get name cuts like the driver, subscribe keeps the caller's event, and anything
// else echoes its input.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/control_codes.h"
#include "platform/control_client.h"
#include "platform/control_server.h"
#include "platform/unix_socket.h"
#include "testing/temp_dir.h"

namespace zv::platform::test {

class VolumeHost : public ::testing::Test {
  protected:
    void SetUp() override {
        paths = StationPaths{dir.path(), dir.path() / "run"};
        ASSERT_TRUE(serve()) << "cannot serve " << *paths.volume_socket('C');
    }

    bool serve() {
        auto started = ControlServer::start(*paths.volume_socket('C'),
                                            [this](const ServedRequest& r) { return handle(r); });
        if (!started) return false;
        server = std::move(*started);
        return true;
    }

    ServedAnswer handle(const ServedRequest& r) {
        ServedAnswer a;
        a.status = STATUS_SUCCESS;
        if (r.code == ctl::kGetVersion) {
            a.output.resize(4);
            ctl::U32Record{ctl::kDriverVersion}.encode(a.output);
            a.information = 4;
        } else if (r.code == ctl::kGetName) {
            static const std::uint8_t name[] = {'\\', 0, 'D', 0, 'e', 0, 'v', 0, 0, 0};
            a.output.assign(name, name + sizeof name);
            a.information = sizeof name;
            if (r.output_size < sizeof name) a.status = STATUS_BUFFER_OVERFLOW;
        } else if (r.code == ctl::kSubscribeEvents) {
            auto rec = ctl::SubscribeRecord::decode(r.input, r.width);
            if (!rec) return ServedAnswer{STATUS_INVALID_PARAMETER, 0, {}};
            auto ev = r.event_for(rec->handle);
            if (!ev) return ServedAnswer{STATUS_INVALID_HANDLE, 0, {}};
            std::lock_guard lock(mu);
            kept.push_back(ev);
        } else {
            a.output.assign(r.input.begin(), r.input.end());
            a.information = static_cast<std::uint32_t>(r.input.size());
            calls_seen++;
        }
        return a;
    }

    ControlRequest subscribe(const Event& e, CallerWidth w) {
        ControlRequest req;
        req.code = ctl::kSubscribeEvents;
        req.width = w;
        req.input.resize(ctl::SubscribeRecord::size_for(w));
        ctl::SubscribeRecord{e.handle(), ctl::EvCommitDone}.encode(req.input, w);
        req.events = {&e};
        return req;
    }

    // A bare connection, to write raw bytes as a broken or hostile caller would.
    int raw_connect() {
        auto fd = unix_connect(*paths.volume_socket('C'));
        return fd ? fd->release() : -1;
    }

    zv::test::TempDir dir;
    StationPaths paths;
    std::unique_ptr<ControlServer> server;
    std::mutex mu;
    std::vector<std::shared_ptr<SignalableEvent>> kept;
    std::atomic<int> calls_seen{0};
};

}  // namespace zv::platform::test
