#include "bus/path_guard.h"

#include <cstdint>
#include <iterator>
#include <optional>

namespace sdbus {

namespace {

// The protocol's own limits: past them the message is libsystemd's to refuse.
constexpr std::size_t longest_message = 128u << 20;
constexpr std::size_t longest_fields = 64u << 20;
// A server's authentication line is a word and a GUID; a longer one is not
// waited for.
constexpr std::size_t longest_line = 16384;

constexpr std::uint8_t method_call = 1;
constexpr std::uint8_t path_field = 1;

std::size_t align(std::size_t at, std::size_t to) {
    return (at + to - 1) / to * to;
}

struct Reader {
    std::string_view bytes;
    bool big_endian;

    std::optional<std::uint32_t> u32(std::size_t at) const {
        if (at + 4 > bytes.size()) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(bytes[at + (big_endian ? i : 3 - i)]);
            v = v << 8 | byte;
        }
        return v;
    }
};

void put_u32(std::string& out, std::size_t at, std::uint32_t v, bool big_endian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = 8 * (big_endian ? 3 - i : i);
        out[at + i] = static_cast<char>(v >> shift & 0xff);
    }
}

// One header field: where it ends, and for the path its length, or nullopt
// when the field is not one the header may hold in a form read here.
struct Field {
    std::uint8_t code;
    std::size_t end;
    std::size_t path_length;
};

std::optional<Field> read_field(const Reader& r, std::size_t at, std::size_t fields_end) {
    if (at + 3 > fields_end) return std::nullopt;
    Field f{static_cast<std::uint8_t>(r.bytes[at]), 0, 0};
    const auto signature_length = static_cast<std::uint8_t>(r.bytes[at + 1]);
    if (signature_length != 1 || at + 4 > fields_end || r.bytes[at + 3] != '\0')
        return std::nullopt;
    const char type = r.bytes[at + 2];
    std::size_t value = at + 4;
    switch (type) {
        case 'o':
        case 's': {
            value = align(value, 4);
            const auto length = r.u32(value);
            if (!length || *length > fields_end || value + 4 + *length + 1 > fields_end)
                return std::nullopt;
            f.end = value + 4 + *length + 1;
            if (type == 'o') f.path_length = *length;
            break;
        }
        case 'g': {
            if (value >= fields_end) return std::nullopt;
            f.end = value + 1 + static_cast<std::uint8_t>(r.bytes[value]) + 1;
            break;
        }
        case 'u':
            value = align(value, 4);
            f.end = value + 4;
            break;
        default:
            return std::nullopt;
    }
    if (f.end > fields_end) return std::nullopt;
    return f;
}

}  // namespace

void PathGuard::feed(std::string_view bytes, std::string& out) {
    if (m_phase == Phase::Unread) {
        out.append(bytes);
        return;
    }
    m_pending.append(bytes);
    if (m_phase != Phase::Messages) authentication(out);
    if (m_phase == Phase::Messages) messages(out);
    if (m_phase == Phase::Unread) {
        out += m_pending;
        m_pending.clear();
    }
}

void PathGuard::authentication(std::string& out) {
    while (!m_pending.empty()) {
        // After the server's OK come only its answer to the file-descriptor
        // question, a line, or the first message, which begins with its byte
        // order.
        if (m_phase == Phase::AfterOk && (m_pending[0] == 'l' || m_pending[0] == 'B')) {
            m_phase = Phase::Messages;
            return;
        }
        // Every line of the server's begins with a word in capitals.
        if (m_pending[0] < 'A' || m_pending[0] > 'Z') {
            m_phase = Phase::Unread;
            return;
        }
        const std::size_t end = m_pending.find("\r\n");
        if (end == std::string::npos) {
            if (m_pending.size() > longest_line) m_phase = Phase::Unread;
            return;
        }
        const std::string_view line(m_pending.data(), end);
        if (line.starts_with("OK")) m_phase = Phase::AfterOk;
        out.append(m_pending, 0, end + 2);
        m_pending.erase(0, end + 2);
    }
}

void PathGuard::messages(std::string& out) {
    std::size_t at = 0;
    while (m_pending.size() - at >= 16) {
        const std::string_view head(m_pending.data() + at, 16);
        if ((head[0] != 'l' && head[0] != 'B') || head[3] != 1) {
            m_phase = Phase::Unread;
            break;
        }
        const Reader r{head, head[0] == 'B'};
        const std::uint32_t body = *r.u32(4);
        const std::uint32_t fields = *r.u32(12);
        if (fields > longest_fields || body > longest_message ||
            align(16 + std::size_t(fields), 8) + body > longest_message) {
            m_phase = Phase::Unread;
            break;
        }
        const std::size_t size = align(16 + std::size_t(fields), 8) + body;
        if (m_pending.size() - at < size) break;
        const std::string_view message(m_pending.data() + at, size);
        if (!rewrite(message, out)) out.append(message);
        at += size;
    }
    m_pending.erase(0, at);
}

bool PathGuard::rewrite(std::string_view message, std::string& out) {
    if (static_cast<std::uint8_t>(message[1]) != method_call) return false;
    const Reader r{message, message[0] == 'B'};
    const std::size_t fields_end = 16 + *r.u32(12);
    // Only a path longer than allowed is worth reading the whole header for.
    struct Span {
        std::size_t begin, end;
    };
    Span kept[16];
    std::size_t count = 0;
    bool too_long = false;
    for (std::size_t at = 16; at < fields_end; at = align(at, 8)) {
        const std::optional<Field> f = read_field(r, at, fields_end);
        if (!f) return false;
        if (f->code == path_field) {
            if (f->path_length <= m_longest) return false;
            too_long = true;
        } else {
            if (count == std::size(kept)) return false;
            kept[count++] = {at, f->end};
        }
        at = f->end;
    }
    if (!too_long) return false;

    // The other fields as they were, each at an offset of eight as before, so
    // that what is aligned inside them stays aligned; the new path last.
    const std::size_t start = out.size();
    out.append(message.substr(0, 16));
    for (std::size_t i = 0; i < count; ++i) {
        out.resize(start + align(out.size() - start, 8), '\0');
        out.append(message.substr(kept[i].begin, kept[i].end - kept[i].begin));
    }
    out.resize(start + align(out.size() - start, 8), '\0');
    out += static_cast<char>(path_field);
    out += '\1';
    out += 'o';
    out += '\0';
    const std::size_t length_at = out.size();
    out.append(4, '\0');
    put_u32(out, length_at, static_cast<std::uint32_t>(m_stand_in.size()), r.big_endian);
    out += m_stand_in;
    out += '\0';
    put_u32(out, start + 12, static_cast<std::uint32_t>(out.size() - start - 16), r.big_endian);
    out.resize(start + align(out.size() - start, 8), '\0');
    out.append(message.substr(align(fields_end, 8)));
    ++m_replaced;
    return true;
}

}  // namespace sdbus
