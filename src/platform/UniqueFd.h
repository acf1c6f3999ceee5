#pragma once

#include <QByteArray>

#include <optional>

#include <sys/types.h>

// Owns one open file descriptor and closes it exactly once. Also the one place that reads or
// writes a descriptor while signals may interrupt it.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    bool isValid() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);
    // Closes now and returns 0 or errno: for a written file the last word on whether the data got out.
    int close();

    // write(2) resumed after a signal until every byte is out; false with errno set otherwise.
    static bool writeAll(int fd, const char *data, size_t size);
    // read(2) resumed after a signal: the bytes read, 0 at the end, -1 with errno set.
    static ssize_t readSome(int fd, void *buffer, size_t size);
    // Everything from the current offset to the end. Nothing when reading fails or the data
    // passes `limit` bytes; `error` then holds errno (EFBIG for the limit).
    static std::optional<QByteArray> readAll(int fd, qsizetype limit, int *error = nullptr);

private:
    int m_fd = -1;
};
