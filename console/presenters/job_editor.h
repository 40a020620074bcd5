#pragma once
// The remote job editor as the file-transfer flows of the console see it: it edits a job
// list held in memory in its stored form (enciphered, as the service keeps it) and tells
// whether the user chose to send the jobs to the marked PCs.
#include <cstdint>
#include <vector>

namespace zv::console {

class RemoteJobEditor {
  public:
    virtual ~RemoteJobEditor() = default;
    // Opens modally on `job_buffer`; rewrites the buffer when it closes (unless cancelled).
    // Returns the transfer flag: true when the jobs are to go to every marked PC.
    virtual bool edit(std::vector<std::uint8_t>& job_buffer) = 0;
};

}  // namespace zv::console
