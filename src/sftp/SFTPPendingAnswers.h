#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

// The requests of an SFTP channel that still wait for their answer, and the answers that came
// before their request was waited for. Only answers to requests that wait are kept: one to a
// request never made, answered already or given up is dropped, so whatever a server sends
// unasked never piles up. Used by one thread.
class SFTPPendingAnswers
{
public:
    struct Packet {
        uint8_t type = 0;
        QByteArray body; // after the type byte (and, once read, after the request id)
    };

    // A request went out under `id`.
    void expect(uint32_t id) { m_waiting.insert(id); }
    // The answer to request `id` is no longer wanted: dropped, now or when it comes.
    void giveUp(uint32_t id);
    bool isExpected(uint32_t id) const { return m_waiting.contains(id); }
    // The answer to `id` was read and handed out: its request is done.
    void answered(uint32_t id) { m_waiting.erase(id); }
    // An answer to another request than the one being waited for: kept for later when that
    // request waits, dropped otherwise (false).
    bool keep(uint32_t id, Packet packet);
    // The answer kept for `id`, taken out (its request is done then); none when it has not come.
    std::optional<Packet> take(uint32_t id);
    // The kept answer of the oldest request, taken out; none when nothing is kept.
    std::optional<std::pair<uint32_t, Packet>> takeOldest();
    size_t keptCount() const { return m_kept.size(); }

private:
    std::unordered_set<uint32_t> m_waiting;
    std::map<uint32_t, Packet> m_kept;
};
