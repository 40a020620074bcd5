#pragma once
// A PC with two real zorvikdv volumes, C: and D:, each nbdkit over its own mkntfs image.
// D:'s control socket is linked into C:'s run folder, so both are drives of one station.
#include <gtest/gtest.h>

#include <memory>

#include "common/md5.h"
#include "common/unattended.h"
#include "control/ufunc.h"
#include "driver/control_codes.h"
#include "testing/station.h"

namespace zv::deploy {

class StationPc : public ::testing::Test {
  protected:
    static constexpr test::Geom kImage{16, 512, 4096};
    // The PC's password now, with a character outside ASCII.
    static constexpr const char* kOldPassword = "alt\xF6";

    void SetUp() override {
        ZV_REQUIRE_TOOLS("nbdkit", "mkntfs");
        ASSERT_FALSE(tmp.path().empty());
        for (char letter : {'C', 'D'}) {
            const auto image = tmp.path() / (std::string("disk-") + letter + ".img");
            const test::Command made = test::make_ntfs_image(image, kImage);
            ASSERT_EQ(made.status, 0) << made.output;
            auto s =
                std::make_unique<e2e::Station>(image, tmp.path() / std::string(1, letter), letter);
            std::string error;
            ASSERT_TRUE(s->start(&error)) << error;
            stations.push_back(std::move(s));
        }
        std::filesystem::create_symlink(*stations[1]->paths().volume_socket('D'),
                                        *paths().volume_socket('D'));
        ASSERT_TRUE(c().call(ctl::kSetPasswordDigest, digest_bytes(kOldPassword)).ok());
    }

    e2e::Station& c() { return *stations[0]; }
    e2e::Station& d() { return *stations[1]; }
    platform::StationPaths paths() { return c().paths(); }

    static std::vector<std::uint8_t> digest_bytes(std::string_view windows1252) {
        const Md5Digest d = md5(windows1252);
        return {d.begin(), d.end()};
    }
    std::vector<std::uint8_t> stored_digest() {
        return c().call(ctl::kGetPasswordDigest, {}, 16).output;
    }
    std::uint32_t selection(e2e::Station& s) {
        const auto r = s.call(ctl::kGetDriveSelection, {}, 4);
        return r.ok() ? ctl::U32Record::decode(r.output)->value : 99;
    }
    std::uint32_t mode(e2e::Station& s) {
        const auto m = s.mode();
        return m ? m->first : 99;
    }

    // Two drives, protection off, the new password with "ö", enciphered as version 4 writes it.
    static UnattendedConfig two_drives(std::string current = kOldPassword) {
        UnattendedConfig c;
        c.version = 4;
        c.active = false;
        c.drive_entries = {"Laufwerk C:", "Laufwerk D:"};
        c.crypt = true;
        c.password = "Sch\xF6n-neu";
        c.current_password = std::move(current);
        c.reboot = true;
        return c;
    }
    std::filesystem::path write(const UnattendedConfig& c) {
        IniFile ini;
        EXPECT_TRUE(write_unattended(ini, c));
        const auto file = tmp.path() / "unattended.ini";
        EXPECT_TRUE(ini.save(file));
        return file;
    }

    test::TempDir tmp;
    std::vector<std::unique_ptr<e2e::Station>> stations;
};

}  // namespace zv::deploy
