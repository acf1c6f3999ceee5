#pragma once

#include "git/DescribedError.h"

#include <QString>

// A failure of the model hub client, with the sentence the user reads.
class HubError : public DescribedError
{
public:
    enum class Kind {
        Offline,       // offline mode is on and the model is not in the cache
        Network,       // the connection failed or stalled
        Unauthorized,  // 401 or 403: the model is gated or the token is refused
        NotFound,      // 404
        BadReply,      // the hub answered something we cannot use
        Truncated,     // the body ended before the announced size
        HashMismatch,  // the file does not match the announced hash
        DiskFull,      // no space left for the file
        WriteFailed,   // any other failure to write the cache
        Busy,          // another program is writing the same file
        Cancelled,
    };

    HubError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}

    Kind kind() const { return m_kind; }
    QString localizedDescription() const override { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};
