#include "common/job_list.h"

#include <bit>
#include <cstring>

#include "base/bytes.h"
#include "common/blowfish.h"
#include "common/keys.h"

namespace zv {

namespace {

// Field offsets inside the 168 bytes.
constexpr std::size_t kOffId = 0;
constexpr std::size_t kOffCreatedate = 8;
constexpr std::size_t kOffLastacdate = 16;
constexpr std::size_t kOffActiv = 36;
constexpr std::size_t kOffStime = 40;
constexpr std::size_t kOffRuntime = 48;
constexpr std::size_t kOffRuntyp = 52;
constexpr std::size_t kOffXday = 60;
constexpr std::size_t kOffRundays = 64;
constexpr std::size_t kOffDayofmonth = 68;
constexpr std::size_t kOffRunmonth = 72;
constexpr std::size_t kOffAutologin = 84;
constexpr std::size_t kOffShutdown = 88;
constexpr std::size_t kOffLock = 92;
constexpr std::size_t kOffJobDone = 112;
constexpr std::size_t kOffRunonce = 113;
constexpr std::size_t kOffResBool3 = 114;
constexpr std::size_t kOffResBool4 = 115;
constexpr std::size_t kOffTimeout = 116;
constexpr std::size_t kOffResDWord2 = 120;
constexpr std::size_t kOffResDWord3 = 124;
constexpr std::size_t kOffResInt2 = 128;
constexpr std::size_t kOffResInt3 = 132;
constexpr std::size_t kOffResDt1 = 136;
constexpr std::size_t kOffResDt2 = 144;
constexpr std::size_t kOffResDt3 = 152;
constexpr std::size_t kOffResBy1 = 160;
constexpr std::size_t kOffResBy2 = 161;

// Smallest serialised record: tag, size, the record, ten empty texts.
constexpr std::size_t kMinRecordBytes = 1 + 4 + TSched::kSize + 10 * (1 + 4);
static_assert(kMinRecordBytes == 223);
static_assert(kOffResBy2 + 1 + 6 == TSched::kSize);

void put_double(std::uint8_t* p, double v) { store_le64(p, std::bit_cast<std::uint64_t>(v)); }
double get_double(const std::uint8_t* p) { return std::bit_cast<double>(load_le64(p)); }
void put_i32(std::uint8_t* p, std::int32_t v) { store_le32(p, static_cast<std::uint32_t>(v)); }
std::int32_t get_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(load_le32(p)); }

// A bounds-checked reader over the input; every read either succeeds whole or fails.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t offset() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool u8(std::uint8_t& out) {
        if (remaining() < 1) return false;
        out = bytes_[pos_++];
        return true;
    }
    bool u32(std::uint32_t& out) {
        if (remaining() < 4) return false;
        out = load_le32(bytes_.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool take(std::size_t n, std::span<const std::uint8_t>& out) {
        if (remaining() < n) return false;
        out = bytes_.subspan(pos_, n);
        pos_ += n;
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    store_le32(b, v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

std::array<std::uint8_t, TSched::kSize> TSched::encode() const {
    std::array<std::uint8_t, kSize> b{};
    std::uint8_t* p = b.data();
    put_i32(p + kOffId, id);
    put_double(p + kOffCreatedate, createdate);
    put_double(p + kOffLastacdate, lastacdate);
    p[kOffActiv] = activ ? 1 : 0;
    put_double(p + kOffStime, stime);
    put_i32(p + kOffRuntime, runtime);
    put_i32(p + kOffRuntyp, runtyp);
    put_i32(p + kOffXday, xday);
    p[kOffRundays] = rundays;
    put_i32(p + kOffDayofmonth, dayofmonth);
    store_le16(p + kOffRunmonth, runmonth);
    p[kOffAutologin] = autologin ? 1 : 0;
    put_i32(p + kOffShutdown, shutdown);
    p[kOffLock] = lock ? 1 : 0;
    p[kOffJobDone] = JobDone ? 1 : 0;
    p[kOffRunonce] = runonce ? 1 : 0;
    p[kOffResBool3] = ResBool3 ? 1 : 0;
    p[kOffResBool4] = ResBool4 ? 1 : 0;
    store_le32(p + kOffTimeout, Timeout);
    store_le32(p + kOffResDWord2, ResDWord2);
    put_i32(p + kOffResDWord3, ResDWord3);
    put_i32(p + kOffResInt2, ResInt2);
    put_i32(p + kOffResInt3, ResInt3);
    put_double(p + kOffResDt1, ResDt1);
    put_double(p + kOffResDt2, ResDt2);
    put_double(p + kOffResDt3, ResDt3);
    p[kOffResBy1] = ResBy1;
    p[kOffResBy2] = ResBy2;
    return b;
}

void TSched::decode_fixed(std::span<const std::uint8_t, kSize> bytes) {
    const std::uint8_t* p = bytes.data();
    id = get_i32(p + kOffId);
    createdate = get_double(p + kOffCreatedate);
    lastacdate = get_double(p + kOffLastacdate);
    activ = p[kOffActiv] != 0;
    stime = get_double(p + kOffStime);
    runtime = get_i32(p + kOffRuntime);
    runtyp = get_i32(p + kOffRuntyp);
    xday = get_i32(p + kOffXday);
    rundays = p[kOffRundays];
    dayofmonth = get_i32(p + kOffDayofmonth);
    runmonth = load_le16(p + kOffRunmonth);
    autologin = p[kOffAutologin] != 0;
    shutdown = get_i32(p + kOffShutdown);
    lock = p[kOffLock] != 0;
    JobDone = p[kOffJobDone] != 0;
    runonce = p[kOffRunonce] != 0;
    ResBool3 = p[kOffResBool3] != 0;
    ResBool4 = p[kOffResBool4] != 0;
    Timeout = load_le32(p + kOffTimeout);
    ResDWord2 = load_le32(p + kOffResDWord2);
    ResDWord3 = get_i32(p + kOffResDWord3);
    ResInt2 = get_i32(p + kOffResInt2);
    ResInt3 = get_i32(p + kOffResInt3);
    ResDt1 = get_double(p + kOffResDt1);
    ResDt2 = get_double(p + kOffResDt2);
    ResDt3 = get_double(p + kOffResDt3);
    ResBy1 = p[kOffResBy1];
    ResBy2 = p[kOffResBy2];
}

std::array<const std::string*, 10> TSched::texts() const {
    return {&name,   &run,     &runparas, &timetxt, &usrname,
            &passwd, &ResStr1, &ResStr2,  &ResStr3, &ResStr4};
}

std::array<std::string*, 10> TSched::texts() {
    return {&name,   &run,     &runparas, &timetxt, &usrname,
            &passwd, &ResStr1, &ResStr2,  &ResStr3, &ResStr4};
}

int Tda::index_of(std::string_view name) const {
    for (std::size_t i = jobs_.size(); i-- > 0;) {
        if (jobs_[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::uint8_t> serialize_job_list(const Tda& jobs) {
    std::vector<std::uint8_t> out;
    out.push_back(kJobListArrayTag);
    put_u32(out, static_cast<std::uint32_t>(jobs.size()));
    for (const TSched& job : jobs) {
        out.push_back(kJobListRecordTag);
        put_u32(out, TSched::kSize);
        const auto fixed = job.encode();
        out.insert(out.end(), fixed.begin(), fixed.end());
        for (const std::string* text : job.texts()) {
            out.push_back(kJobListTextTag);
            put_u32(out, static_cast<std::uint32_t>(text->size()));
            out.insert(out.end(), text->begin(), text->end());
        }
    }
    return out;
}

JobListResult parse_job_list(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    auto fail = [&](JobListError::Kind kind) -> JobListResult {
        return Unexpected(JobListError{kind, in.offset()});
    };
    // Reads one expected tag: a different byte is a mismatch, no byte a truncation.
    auto expect_tag = [&](std::uint8_t tag) -> std::optional<JobListError::Kind> {
        std::uint8_t b = 0;
        if (!in.u8(b)) return JobListError::Kind::Truncated;
        if (b != tag) return JobListError::Kind::Mismatch;
        return std::nullopt;
    };

    if (auto e = expect_tag(kJobListArrayTag)) return fail(*e);
    std::uint32_t count = 0;
    if (!in.u32(count)) return fail(JobListError::Kind::Truncated);
    // Every record needs at least 223 bytes, so a count the input cannot hold is
    // refused before anything is reserved for it.
    if (count > in.remaining() / kMinRecordBytes) return fail(JobListError::Kind::Truncated);

    std::vector<TSched> jobs;
    jobs.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auto e = expect_tag(kJobListRecordTag)) return fail(*e);
        std::uint32_t size = 0;
        if (!in.u32(size)) return fail(JobListError::Kind::Truncated);
        if (size != TSched::kSize) return fail(JobListError::Kind::Mismatch);
        std::span<const std::uint8_t> fixed;
        if (!in.take(TSched::kSize, fixed)) return fail(JobListError::Kind::Truncated);
        TSched job;
        job.decode_fixed(fixed.first<TSched::kSize>());
        for (std::string* text : job.texts()) {
            if (auto e = expect_tag(kJobListTextTag)) return fail(*e);
            std::uint32_t len = 0;
            if (!in.u32(len)) return fail(JobListError::Kind::Truncated);
            std::span<const std::uint8_t> chars;
            if (!in.take(len, chars)) return fail(JobListError::Kind::Truncated);
            text->assign(reinterpret_cast<const char*>(chars.data()), chars.size());
        }
        jobs.push_back(std::move(job));
    }
    return Tda(std::move(jobs));
}

std::vector<std::uint8_t> encode_stored_job_list(const Tda& jobs) {
    std::vector<std::uint8_t> bytes = serialize_job_list(jobs);
    Blowfish(key(KeyName::JobList)).encipher(bytes);
    return bytes;
}

JobListResult decode_stored_job_list(std::span<const std::uint8_t> stored) {
    std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
    Blowfish(key(KeyName::JobList)).decipher(bytes);
    return parse_job_list(bytes);
}

}  // namespace zv
