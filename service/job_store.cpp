#include "service/job_store.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "control/ufunc.h"

namespace zv::service {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryError;

namespace {

std::string registry_error_text(RegistryError e) {
    return e == RegistryError::Missing ? "Registry key or value missing" : "Registry access failed";
}

}  // namespace

JobStore::JobStore(const platform::Registry& registry, DebugLog& log,
                   std::function<std::string()> install_folder)
    : registry_(registry), log_(log), install_folder_(std::move(install_folder)) {}

bool JobStore::load() {
    std::lock_guard g(mu_);
    auto stored = registry_.read_binary(Hive::LocalMachine, kSettingsKey, kJobsValue);
    if (!stored) {
        if (stored.error() == RegistryError::Failed)
            log_.error(std::string("LoadJobs ERegistryException - ") +
                       registry_error_text(stored.error()));
        // A missing value is no error: the station has no jobs yet.
        jobs_.clear();
        return false;
    }
    auto parsed = decode_stored_job_list(*stored);
    if (!parsed) {
        jobs_.clear();
        log_.error("LoadJobs " + std::string(JobListError::class_name()) + " - " +
                   parsed.error().message());
        return false;
    }
    jobs_ = std::move(*parsed);
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        jobs_[i].id = static_cast<std::int32_t>(i);
        jobs_[i].JobDone = false;
    }
    log_.info("LoadJobs successfull");
    return !jobs_.empty();
}

void JobStore::save() {
    std::lock_guard g(mu_);
    save_locked();
}

void JobStore::save_locked() {
    const auto stored = encode_stored_job_list(jobs_);
    if (auto w = registry_.write_binary(Hive::LocalMachine, kSettingsKey, kJobsValue, stored); !w)
        log_.error("SaveJobs2Reg ERegistryException - " + registry_error_text(w.error()));
}

bool JobStore::import_upload() {
    const std::string folder = install_folder_();
    if (folder.empty()) {
        log_.error("ImportJobs EFOpenError - Install folder not set");
        return false;
    }
    const fs::path file = fs::path(folder) / kImportFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        log_.error("ImportJobs EFOpenError - Cannot open file \"" + file.string() + "\"");
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) {
        log_.error("ImportJobs EReadError - Cannot read file \"" + file.string() + "\"");
        return false;
    }
    std::lock_guard g(mu_);
    if (auto w = registry_.write_binary(Hive::LocalMachine, kSettingsKey, kJobsValue, bytes); !w) {
        log_.error("ImportJobs ERegistryException - " + registry_error_text(w.error()));
        return false;
    }
    return true;
}

std::optional<std::string> JobStore::export_list() {
    const std::string folder = install_folder_();
    if (folder.empty()) return "Install folder not set";
    std::vector<std::uint8_t> stored;
    {
        std::lock_guard g(mu_);
        stored = encode_stored_job_list(jobs_);
    }
    const fs::path dir = fs::path(folder) / "tmp";
    const fs::path file = fs::path(folder) / kExportFile;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "Cannot create folder \"" + dir.string() + "\": " + ec.message();
    fs::remove(file, ec);
    if (ec) return "Cannot delete \"" + file.string() + "\": " + ec.message();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stored.data()),
              static_cast<std::streamsize>(stored.size()));
    out.close();
    if (!out) return "Cannot write \"" + file.string() + "\"";
    return std::nullopt;
}

Tda JobStore::jobs() const {
    std::lock_guard g(mu_);
    return jobs_;
}

void JobStore::replace(Tda jobs) {
    std::lock_guard g(mu_);
    jobs_ = std::move(jobs);
}

bool JobStore::mark_run(std::int32_t id, TDateTime when, bool save_list) {
    std::lock_guard g(mu_);
    for (auto& job : jobs_) {
        if (job.id != id) continue;
        job.lastacdate = when;
        if (save_list) save_locked();
        return true;
    }
    return false;
}

void JobStore::mark_done(std::int32_t id) {
    std::lock_guard g(mu_);
    for (auto& job : jobs_)
        if (job.id == id) job.JobDone = true;
}

}  // namespace zv::service
