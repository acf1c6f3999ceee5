#include "sftp/SFTPPendingAnswers.h"

void SFTPPendingAnswers::giveUp(uint32_t id)
{
    m_waiting.erase(id);
    m_kept.erase(id);
}

bool SFTPPendingAnswers::keep(uint32_t id, Packet packet)
{
    if (!m_waiting.contains(id) || m_kept.contains(id))
        return false;
    m_kept.emplace(id, std::move(packet));
    return true;
}

std::optional<SFTPPendingAnswers::Packet> SFTPPendingAnswers::take(uint32_t id)
{
    const auto found = m_kept.find(id);
    if (found == m_kept.end())
        return std::nullopt;
    Packet packet = std::move(found->second);
    m_kept.erase(found);
    m_waiting.erase(id);
    return packet;
}

std::optional<std::pair<uint32_t, SFTPPendingAnswers::Packet>> SFTPPendingAnswers::takeOldest()
{
    if (m_kept.empty())
        return std::nullopt;
    const auto first = m_kept.begin();
    std::pair<uint32_t, Packet> oldest{first->first, std::move(first->second)};
    m_kept.erase(first);
    m_waiting.erase(oldest.first);
    return oldest;
}
