// ntfs_offline create|remove|show IMAGE [SECTOR_SIZE]: the loader's header-stream steps
// applied to an image file, for trying volumes by hand.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/ntfs_offline.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s create|remove|show IMAGE [SECTOR_SIZE]\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    const std::string image = argv[2];
    const std::uint32_t sector = argc > 3 ? std::uint32_t(std::strtoul(argv[3], nullptr, 0)) : 512;
    zv::test::OfflineResult r;
    if (what == "create") {
        r = zv::test::create_header_stream(image, sector);
    } else if (what == "remove") {
        r = zv::test::remove_header_stream(image, sector);
    } else if (what == "show") {
        zv::test::VolumeView v;
        r = zv::test::read_volume(image, sector, v);
    } else {
        std::fprintf(stderr, "unknown action %s\n", what.c_str());
        return 2;
    }
    std::printf("code 0x%X detail1 0x%X detail2 0x%X", raw(r.code), r.detail1, r.detail2);
    if (r.header_cluster)
        std::printf(" header cluster %llu", (unsigned long long)*r.header_cluster);
    std::printf("\n");
    return r.code == zv::drv::kNoError ? 0 : 1;
}
