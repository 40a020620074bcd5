#pragma once
// The service's job list and its storage places: the registry value "Jobs" of "\Software\nv"
// (the station's list), INSTALL/tmp/zvcons.jobs (a list the console uploaded) and
// INSTALL/tmp/zvjobs.jobs (the list written for the console). All three hold the stored
// form of common/job_list.h. Every operation logs its result as the console's tools expect
// to read it in the debug log.
//
// The list is shared by the job thread and the command handlers: every member takes the
// store's lock, and callers get copies, never references into the list.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/datetime.h"
#include "common/job_list.h"
#include "control/ufunc.h"
#include "service/debug_log.h"
#include "stores/registry.h"

namespace zv::service {

inline constexpr const char* kImportFile = "tmp/zvcons.jobs";
inline constexpr const char* kExportFile = "tmp/zvjobs.jobs";

class JobStore {
  public:
    // `install_folder` answers the install folder at the moment of each file operation
    // ("Path" is read again every time, as the other tools may move it).
    JobStore(const platform::Registry& registry, DebugLog& log,
             std::function<std::string()> install_folder);

    // Replaces the list with the stored one; ids become positions, JobDone false. True when
    // a non-empty list was loaded. Damaged data leaves the list empty.
    bool load();
    // Writes the list as "Jobs"; on failure the registry keeps its old value.
    void save();
    // Copies INSTALL/tmp/zvcons.jobs byte for byte into "Jobs". True on success.
    bool import_upload();
    // Writes the list to INSTALL/tmp/zvjobs.jobs (replacing an old one). An error text
    // on failure; nothing is logged, the caller reports it.
    std::optional<std::string> export_list();

    Tda jobs() const;
    void replace(Tda jobs);
    // Sets `lastacdate` of the record with this id and saves the list; JobDone is set in
    // memory. False when no record has the id.
    bool mark_run(std::int32_t id, TDateTime when, bool save_list);
    void mark_done(std::int32_t id);

  private:
    void save_locked();

    const platform::Registry& registry_;
    DebugLog& log_;
    std::function<std::string()> install_folder_;
    mutable std::mutex mu_;
    Tda jobs_;
};

}  // namespace zv::service
