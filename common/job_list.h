#pragma once
// Job records (`TSched`), the job list (`Tda`) and their byte forms: the serialised list
// that every program exchanges, and its stored form (enciphered under key(JobList)).
//
// Serialised list, integers little-endian:
//   0x11, count n (32-bit); per record: 0x0E, size 168 (32-bit), the 168 record bytes,
//   then the ten texts in field order, each 0x0A, length L (32-bit), L bytes.
// The four bytes of a text field inside the 168 are references in memory; they are
// written as zeros and ignored when read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "base/result.h"

namespace zv {

struct TSched {
    static constexpr std::size_t kSize = 168;

    std::int32_t id = 0;
    TDateTime createdate = 0;
    TDateTime lastacdate = 0;
    std::string name;
    std::string run;
    std::string runparas;
    bool activ = false;
    TDateTime stime = 0;
    std::int32_t runtime = 0;
    std::int32_t runtyp = 0;
    std::string timetxt;
    std::int32_t xday = 0;
    std::uint8_t rundays = 0;
    std::int32_t dayofmonth = 0;
    std::uint16_t runmonth = 0;
    std::string usrname;
    std::string passwd;
    bool autologin = false;
    std::int32_t shutdown = 0;
    bool lock = false;
    std::string ResStr1;
    std::string ResStr2;
    std::string ResStr3;
    std::string ResStr4;
    bool JobDone = false;
    bool runonce = false;
    bool ResBool3 = false;
    bool ResBool4 = false;
    std::uint32_t Timeout = 0;
    std::uint32_t ResDWord2 = 0;
    std::int32_t ResDWord3 = 0;
    std::int32_t ResInt2 = 0;
    std::int32_t ResInt3 = 0;
    TDateTime ResDt1 = 0;
    TDateTime ResDt2 = 0;
    TDateTime ResDt3 = 0;
    std::uint8_t ResBy1 = 0;
    std::uint8_t ResBy2 = 0;

    // The fixed 168 bytes; text references and padding are zero.
    std::array<std::uint8_t, kSize> encode() const;
    // Fills every fixed field from the 168 bytes; texts stay as they are.
    void decode_fixed(std::span<const std::uint8_t, kSize> bytes);

    // The ten text fields in their serialised order.
    std::array<const std::string*, 10> texts() const;
    std::array<std::string*, 10> texts();

    // Booleans compare as stored (any non-zero byte is true, read back as 1).
    bool operator==(const TSched&) const = default;
};

static_assert(TSched::kSize == 168);

// Name of the record that carries the automatic logon instead of a job.
inline constexpr std::string_view kAutologinJobName = "##Autologin##";

// The job list: an ordered, growable array of `TSched`.
class Tda {
  public:
    Tda() = default;
    explicit Tda(std::vector<TSched> jobs) : jobs_(std::move(jobs)) {}

    std::size_t size() const { return jobs_.size(); }
    bool empty() const { return jobs_.empty(); }
    TSched& operator[](std::size_t i) { return jobs_[i]; }
    const TSched& operator[](std::size_t i) const { return jobs_[i]; }
    void push_back(TSched job) { jobs_.push_back(std::move(job)); }
    void erase(std::size_t i) { jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(i)); }
    void clear() { jobs_.clear(); }
    auto begin() { return jobs_.begin(); }
    auto end() { return jobs_.end(); }
    auto begin() const { return jobs_.begin(); }
    auto end() const { return jobs_.end(); }
    std::vector<TSched>& jobs() { return jobs_; }
    const std::vector<TSched>& jobs() const { return jobs_; }

    // The last position whose name equals `name` exactly, or -1.
    int index_of(std::string_view name) const;

    bool operator==(const Tda&) const = default;

  private:
    std::vector<TSched> jobs_;
};

// Type bytes and record size of the serialised list.
inline constexpr std::uint8_t kJobListArrayTag = 0x11;
inline constexpr std::uint8_t kJobListRecordTag = 0x0E;
inline constexpr std::uint8_t kJobListTextTag = 0x0A;

// Error texts of the parser, as the loaders report them.
inline constexpr std::string_view kJobListMismatch =
    "Der Inhalt des Streams passt nicht zum Record";
inline constexpr std::string_view kJobListTruncated = "Stream-Lesefehler";

struct JobListError {
    enum class Kind {
        Mismatch,   // wrong type byte or record size
        Truncated,  // the bytes end before the announced content
    };
    Kind kind;
    std::size_t offset;  // where the parser stopped
    std::string message() const {
        return std::string(kind == Kind::Mismatch ? kJobListMismatch : kJobListTruncated);
    }
    // The error class a log line names ("ERROR LoadJobs " + class + " - " + message).
    static constexpr std::string_view class_name() { return "EReadError"; }
};

// Either a list or the error that stopped the parser.
using JobListResult = Result<Tda, JobListError>;

std::vector<std::uint8_t> serialize_job_list(const Tda& jobs);

// Reads one list from the start of `bytes`; bytes after the list are ignored. Checks
// every type byte and the record size; never reads past `bytes` and allocates no more
// than the input can actually fill.
JobListResult parse_job_list(std::span<const std::uint8_t> bytes);

// Stored form: the serialised list enciphered in whole 8-byte blocks under key(JobList);
// the last (length mod 8) bytes stay in clear.
std::vector<std::uint8_t> encode_stored_job_list(const Tda& jobs);
JobListResult decode_stored_job_list(std::span<const std::uint8_t> stored);

}  // namespace zv
