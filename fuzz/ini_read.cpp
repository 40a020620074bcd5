// "unattended.ini" travels between machines and may be edited by hand.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/ini_file.h"
#include "common/unattended.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zv::IniFile ini = zv::IniFile::parse(text);
    // Parsing and printing keep every line.
    if (zv::IniFile::parse(ini.to_string()).to_string() != ini.to_string()) std::abort();

    const zv::UnattendedConfig config = zv::read_unattended(ini);
    if (config.drive_entries.size() > 1024) std::abort();

    // Whatever was read and can be written reads back the same.
    if (zv::write_unattended(ini, config)) {
        if (zv::read_unattended(zv::IniFile::parse(ini.to_string())) != config) std::abort();
    }
    return 0;
}
