#pragma once
// Pictures of the job editor's windows for `zvcons --screenshots DIR`: the job list, the job
// dialog on both pages and the auto-logon dialog, filled with sample jobs.
#include <filesystem>

namespace zv::console {

// Writes zvcons-jobs.png, zvcons-job-dialog.png, zvcons-job-schedule.png and
// zvcons-autologon.png into `dir`.
void job_editor_screenshots(const std::filesystem::path& dir);

}  // namespace zv::console
