#include "secure/file_channel.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "secure/wire.h"

namespace zv::secure {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'V', 'F', '1'};
constexpr std::uint8_t kSealMagic[4] = {'Z', 'V', 'F', 'S'};
constexpr std::uint8_t kConsoleHello = 1;
constexpr std::uint8_t kStationHello = 2;
constexpr std::uint8_t kConsoleFinish = 3;
constexpr std::uint8_t kStationReady = 4;
constexpr std::size_t kMaxGrant = 2048;
constexpr std::size_t kMaxPath = 1024;
constexpr std::size_t kKxKeyBytes = crypto_kx_PUBLICKEYBYTES;

static_assert(crypto_kx_PUBLICKEYBYTES == 32 && crypto_kx_SECRETKEYBYTES == 32);
static_assert(crypto_kx_SESSIONKEYBYTES == sizeof(StreamKey));
static_assert(crypto_secretstream_xchacha20poly1305_KEYBYTES == sizeof(StreamKey));
static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == kStreamHeaderBytes);

using Hash = std::array<std::uint8_t, 32>;

// The handshake's hashes carry what they are for, so no signature of one step (or of a
// sealed record) stands for another.
Hash transcript_hash(std::string_view purpose, std::initializer_list<ConstBytes> parts) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, sizeof(Hash));
    crypto_generichash_update(&st, text_bytes(purpose).data(), purpose.size());
    for (ConstBytes p : parts) {
        std::uint8_t len[8];
        store_le64(len, p.size());
        crypto_generichash_update(&st, len, sizeof len);
        crypto_generichash_update(&st, p.data(), p.size());
    }
    Hash h{};
    crypto_generichash_final(&st, h.data(), h.size());
    return h;
}

// Each of crypto_kx's session keys bound to the whole handshake.
void bind_keys(SessionKeys& keys, const Hash& transcript) {
    for (StreamKey* k : {&keys.receive, &keys.send}) {
        StreamKey raw = *k;
        crypto_generichash(k->data(), k->size(), transcript.data(), transcript.size(), raw.data(),
                           raw.size());
        sodium_memzero(raw.data(), raw.size());
    }
}

bool starts(WireReader& r, std::uint8_t kind) {
    const bool ours = r.magic(kMagic);
    const std::uint8_t k = r.u8();
    return ours && r.ok() && k == kind;
}

void begin(WireWriter& w, std::uint8_t kind) {
    w.bytes(kMagic);
    w.u8(kind);
}

Unexpected<HandshakeFailure> fail(HandshakeError e) {
    return Unexpected(HandshakeFailure{e, std::nullopt});
}

std::string take_path(WireReader& r) {
    const std::size_t n = r.u16();
    if (n > kMaxPath) {
        (void)r.take(std::size_t(-1));  // fails the reader
        return {};
    }
    const ConstBytes b = r.take(n);
    return std::string(b.begin(), b.end());
}

void put_path(WireWriter& w, std::string_view path) {
    const std::size_t n = std::min(path.size(), kMaxPath);
    w.u16(static_cast<std::uint16_t>(n));
    w.bytes(text_bytes(path.substr(0, n)));
}

}  // namespace

const char* handshake_error_text(HandshakeError e) {
    switch (e) {
        case HandshakeError::malformed:
            return "malformed file channel handshake";
        case HandshakeError::grant_refused:
            return "console grant refused";
        case HandshakeError::grant_mismatch:
            return "console grant of another key";
        case HandshakeError::wrong_station:
            return "not the station key the console knows";
        case HandshakeError::bad_signature:
            return "bad handshake signature";
        case HandshakeError::out_of_order:
            return "handshake out of order";
    }
    return "file channel handshake failed";
}

// ---- console side ----------------------------------------------------------------------

ConsoleHandshake::ConsoleHandshake(const KeyPair& console, std::vector<std::uint8_t> grant,
                                   const PublicKey& station)
    : console_(console), grant_(std::move(grant)), station_(station) {
    crypto_ready();
    crypto_kx_keypair(eph_public_.data(), eph_secret_.data());
}

ConsoleHandshake::~ConsoleHandshake() {
    sodium_memzero(eph_secret_.data(), eph_secret_.size());
    sodium_memzero(&keys_, sizeof keys_);
}

std::vector<std::uint8_t> ConsoleHandshake::hello() {
    WireWriter w;
    begin(w, kConsoleHello);
    w.bytes(console_.public_key());
    w.bytes(eph_public_);
    const std::size_t n = std::min(grant_.size(), kMaxGrant);
    w.u16(static_cast<std::uint16_t>(n));
    w.bytes(ConstBytes(grant_).first(n));
    hello_ = w.out();
    return hello_;
}

Result<void, HandshakeFailure> ConsoleHandshake::accept(ConstBytes station_hello) {
    if (hello_.empty() || accepted_) return fail(HandshakeError::out_of_order);
    WireReader r(station_hello);
    if (!starts(r, kStationHello)) return fail(HandshakeError::malformed);
    PublicKey station{};
    std::array<std::uint8_t, kKxKeyBytes> eph{};
    Signature sig{};
    copy_to(station, r.take(kPublicKeyBytes));
    copy_to(eph, r.take(kKxKeyBytes));
    copy_to(sig, r.take(kSignatureBytes));
    if (!r.at_end()) return fail(HandshakeError::malformed);
    if (station != station_) return fail(HandshakeError::wrong_station);
    const Hash proof = transcript_hash("zorvik file channel: station", {hello_, station, eph});
    if (!verify(station, proof, sig)) return fail(HandshakeError::bad_signature);
    if (crypto_kx_client_session_keys(keys_.receive.data(), keys_.send.data(), eph_public_.data(),
                                      eph_secret_.data(), eph.data()) != 0)
        return fail(HandshakeError::malformed);
    const Hash both = transcript_hash("zorvik file channel: console", {hello_, station_hello});
    bind_keys(keys_, both);
    proof_ = console_.sign(both);
    accepted_ = true;
    return {};
}

std::vector<std::uint8_t> ConsoleHandshake::finish(const StreamHeader& send_header) const {
    WireWriter w;
    begin(w, kConsoleFinish);
    w.bytes(proof_);
    w.bytes(send_header);
    return std::move(w.out());
}

std::optional<StreamHeader> ConsoleHandshake::ready(ConstBytes station_ready) const {
    WireReader r(station_ready);
    if (!starts(r, kStationReady)) return std::nullopt;
    StreamHeader h{};
    copy_to(h, r.take(kStreamHeaderBytes));
    if (!r.at_end()) return std::nullopt;
    return h;
}

// ---- station side ----------------------------------------------------------------------

StationHandshake::StationHandshake(const KeyPair& station, const Trust& trust, std::int64_t now)
    : station_(station), trust_(trust), now_(now) {
    crypto_ready();
    crypto_kx_keypair(eph_public_.data(), eph_secret_.data());
}

StationHandshake::~StationHandshake() {
    sodium_memzero(eph_secret_.data(), eph_secret_.size());
    sodium_memzero(&keys_, sizeof keys_);
}

Result<std::vector<std::uint8_t>, HandshakeFailure> StationHandshake::answer(
    ConstBytes console_hello) {
    if (answered_) return fail(HandshakeError::out_of_order);
    WireReader r(console_hello);
    if (!starts(r, kConsoleHello)) return fail(HandshakeError::malformed);
    PublicKey console{};
    std::array<std::uint8_t, kKxKeyBytes> eph{};
    copy_to(console, r.take(kPublicKeyBytes));
    copy_to(eph, r.take(kKxKeyBytes));
    const std::size_t grant_size = r.u16();
    if (grant_size > kMaxGrant) return fail(HandshakeError::malformed);
    const ConstBytes grant = r.take(grant_size);
    if (!r.at_end()) return fail(HandshakeError::malformed);
    auto g = read_grant(grant, trust_, now_);
    if (!g) return Unexpected(HandshakeFailure{HandshakeError::grant_refused, g.error()});
    if (g->console != console) return fail(HandshakeError::grant_mismatch);
    grant_bytes_.assign(grant.begin(), grant.end());
    if (crypto_kx_server_session_keys(keys_.receive.data(), keys_.send.data(), eph_public_.data(),
                                      eph_secret_.data(), eph.data()) != 0)
        return fail(HandshakeError::malformed);
    grant_ = std::move(*g);

    const PublicKey& self = station_.public_key();
    const Hash proof =
        transcript_hash("zorvik file channel: station", {console_hello, self, eph_public_});
    WireWriter w;
    begin(w, kStationHello);
    w.bytes(self);
    w.bytes(eph_public_);
    w.bytes(station_.sign(proof));
    const Hash both = transcript_hash("zorvik file channel: console", {console_hello, w.out()});
    bind_keys(keys_, both);
    transcript_.assign(both.begin(), both.end());
    answered_ = true;
    return std::move(w.out());
}

Result<StreamHeader, HandshakeFailure> StationHandshake::finish(ConstBytes console_finish) {
    if (!answered_ || transcript_.empty()) return fail(HandshakeError::out_of_order);
    WireReader r(console_finish);
    if (!starts(r, kConsoleFinish)) return fail(HandshakeError::malformed);
    Signature sig{};
    StreamHeader header{};
    copy_to(sig, r.take(kSignatureBytes));
    copy_to(header, r.take(kStreamHeaderBytes));
    if (!r.at_end()) return fail(HandshakeError::malformed);
    if (!verify(grant_.console, transcript_, sig)) return fail(HandshakeError::bad_signature);
    transcript_.clear();  // once
    return header;
}

std::vector<std::uint8_t> StationHandshake::ready(const StreamHeader& send_header) const {
    WireWriter w;
    begin(w, kStationReady);
    w.bytes(send_header);
    return std::move(w.out());
}

// ---- the stream ------------------------------------------------------------------------

struct StreamSeal::State {
    crypto_secretstream_xchacha20poly1305_state st;
};

StreamSeal::StreamSeal(const StreamKey& key) : state_(std::make_unique<State>()) {
    crypto_ready();
    crypto_secretstream_xchacha20poly1305_init_push(&state_->st, header_.data(), key.data());
}

StreamSeal::~StreamSeal() { sodium_memzero(state_.get(), sizeof(State)); }

std::vector<std::uint8_t> StreamSeal::seal(ConstBytes message, bool last) {
    std::vector<std::uint8_t> out(message.size() + crypto_secretstream_xchacha20poly1305_ABYTES);
    unsigned long long n = 0;
    crypto_secretstream_xchacha20poly1305_push(
        &state_->st, out.data(), &n, message.data(), message.size(), nullptr, 0,
        last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
             : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

struct StreamOpen::State {
    crypto_secretstream_xchacha20poly1305_state st;
};

StreamOpen::StreamOpen(const StreamKey& key, const StreamHeader& header)
    : state_(std::make_unique<State>()) {
    crypto_ready();
    failed_ = crypto_secretstream_xchacha20poly1305_init_pull(&state_->st, header.data(),
                                                              key.data()) != 0;
}

StreamOpen::~StreamOpen() { sodium_memzero(state_.get(), sizeof(State)); }

std::optional<StreamOpen::Message> StreamOpen::open(ConstBytes sealed) {
    if (failed_ || ended_ || sealed.size() < crypto_secretstream_xchacha20poly1305_ABYTES) {
        failed_ = true;
        return std::nullopt;
    }
    Message m;
    m.bytes.resize(sealed.size() - crypto_secretstream_xchacha20poly1305_ABYTES);
    unsigned long long n = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&state_->st, m.bytes.data(), &n, &tag,
                                                   sealed.data(), sealed.size(), nullptr, 0) != 0 ||
        (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE &&
         tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL)) {
        failed_ = true;
        return std::nullopt;
    }
    m.bytes.resize(static_cast<std::size_t>(n));
    m.last = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    ended_ = m.last;
    return m;
}

// ---- messages --------------------------------------------------------------------------

std::vector<std::uint8_t> encode_message(const ChannelMessage& m) {
    WireWriter w;
    w.u8(static_cast<std::uint8_t>(m.op));
    switch (m.op) {
        case ChannelOp::put:
            put_path(w, m.path);
            w.u64(m.size);
            w.bytes(m.signature);
            break;
        case ChannelOp::get:
        case ChannelOp::mkdir:
            put_path(w, m.path);
            break;
        case ChannelOp::data:
            w.bytes(ConstBytes(m.bytes).first(std::min(m.bytes.size(), kFileChunk)));
            break;
        case ChannelOp::reply:
            w.u8(static_cast<std::uint8_t>(m.status));
            w.u64(m.size);
            w.text(m.text);
            break;
        case ChannelOp::quit:
        case ChannelOp::end:
            break;
    }
    return std::move(w.out());
}

std::optional<ChannelMessage> parse_message(ConstBytes bytes) {
    WireReader r(bytes);
    ChannelMessage m;
    const std::uint8_t op = r.u8();
    if (!r.ok()) return std::nullopt;
    switch (op) {
        case static_cast<std::uint8_t>(ChannelOp::put):
            m.path = take_path(r);
            m.size = r.u64();
            copy_to(m.signature, r.take(kSignatureBytes));
            break;
        case static_cast<std::uint8_t>(ChannelOp::get):
        case static_cast<std::uint8_t>(ChannelOp::mkdir):
            m.path = take_path(r);
            break;
        case static_cast<std::uint8_t>(ChannelOp::data): {
            const std::size_t n = bytes.size() - 1;
            if (n > kFileChunk) return std::nullopt;
            const ConstBytes b = r.take(n);
            m.bytes.assign(b.begin(), b.end());
            break;
        }
        case static_cast<std::uint8_t>(ChannelOp::reply): {
            const std::uint8_t status = r.u8();
            if (status > static_cast<std::uint8_t>(ChannelStatus::too_large)) return std::nullopt;
            m.status = static_cast<ChannelStatus>(status);
            m.size = r.u64();
            m.text = r.text();
            break;
        }
        case static_cast<std::uint8_t>(ChannelOp::quit):
        case static_cast<std::uint8_t>(ChannelOp::end):
            break;
        default:
            return std::nullopt;
    }
    if (!r.at_end()) return std::nullopt;
    m.op = static_cast<ChannelOp>(op);
    return m;
}

// ---- pushed files ----------------------------------------------------------------------

struct FileDigest::State {
    crypto_generichash_state st;
};

FileDigest::FileDigest() : state_(std::make_unique<State>()) {
    crypto_ready();
    crypto_generichash_init(&state_->st, nullptr, 0, 64);
}

FileDigest::~FileDigest() = default;

void FileDigest::add(ConstBytes piece) {
    crypto_generichash_update(&state_->st, piece.data(), piece.size());
}

std::array<std::uint8_t, 64> FileDigest::finish() {
    std::array<std::uint8_t, 64> d{};
    crypto_generichash_final(&state_->st, d.data(), d.size());
    return d;
}

std::vector<std::uint8_t> file_signature_message(const PublicKey& station, std::string_view path,
                                                 std::uint64_t size,
                                                 const std::array<std::uint8_t, 64>& digest) {
    WireWriter w;
    w.bytes(text_bytes("zorvik pushed file"));
    w.bytes(station);
    put_path(w, path);
    w.u64(size);
    w.bytes(digest);
    return std::move(w.out());
}

Signature sign_file(const KeyPair& console, const PublicKey& station, std::string_view path,
                    ConstBytes contents) {
    FileDigest d;
    d.add(contents);
    return console.sign(file_signature_message(station, path, contents.size(), d.finish()));
}

std::vector<std::uint8_t> encode_seal(const FileSeal& seal) {
    WireWriter w;
    w.bytes(kSealMagic);
    w.bytes(seal.console);
    const std::size_t n = std::min(seal.grant.size(), kMaxGrant);
    w.u16(static_cast<std::uint16_t>(n));
    w.bytes(ConstBytes(seal.grant).first(n));
    w.bytes(seal.signature);
    return std::move(w.out());
}

std::optional<FileSeal> parse_seal(ConstBytes bytes) {
    WireReader r(bytes);
    if (!r.magic(kSealMagic)) return std::nullopt;
    FileSeal s;
    copy_to(s.console, r.take(kPublicKeyBytes));
    const std::size_t n = r.u16();
    if (n > kMaxGrant) return std::nullopt;
    const ConstBytes grant = r.take(n);
    copy_to(s.signature, r.take(kSignatureBytes));
    if (!r.at_end()) return std::nullopt;
    s.grant.assign(grant.begin(), grant.end());
    return s;
}

const char* seal_error_text(SealError e) {
    switch (e) {
        case SealError::malformed:
            return "no valid seal";
        case SealError::grant_refused:
            return "seal of a console the site does not trust";
        case SealError::grant_mismatch:
            return "seal whose grant names another key";
        case SealError::not_allowed:
            return "seal of a console not granted this command";
        case SealError::bad_signature:
            return "seal does not match the file";
    }
    return "seal refused";
}

Result<void, SealError> check_seal(const FileSeal& seal, const PublicKey& station,
                                   const Trust& trust, std::int64_t now, std::string_view command,
                                   std::string_view path, std::uint64_t size,
                                   const std::array<std::uint8_t, 64>& digest) {
    auto g = read_grant(seal.grant, trust, now);
    if (!g) return Unexpected(SealError::grant_refused);
    if (g->console != seal.console) return Unexpected(SealError::grant_mismatch);
    if (!command.empty() && !g->allows(command)) return Unexpected(SealError::not_allowed);
    if (!verify(seal.console, file_signature_message(station, path, size, digest), seal.signature))
        return Unexpected(SealError::bad_signature);
    return {};
}

}  // namespace zv::secure
