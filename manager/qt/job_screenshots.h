#pragma once
// The job editor's pictures for `zvkm --screenshots DIR`: the list with sample jobs
// (zvkm-jobs.png), a job's details and schedule pages (zvkm-job-details.png,
// zvkm-job-schedule.png) and the auto-logon panel (zvkm-job-logon.png). Works in a registry of
// its own in a temporary folder; nothing of this PC is read or changed.
#include <filesystem>

namespace zv::manager {

// True when every picture was written.
bool job_editor_screenshots(const std::filesystem::path& dir);

}  // namespace zv::manager
