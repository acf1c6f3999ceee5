/*
 * Writes a crash report from inside a signal handler, where heap and locks may be unusable.
 * install() does the allocating and opening beforehand: it fills g_state, opens the log and
 * scratch files, loads the unwinder and sets the handlers. publishRecentLines() fills whichever of
 * two log snapshots is not published and then publishes it. On a signal, onCrashSignal() claims
 * g_handling, and writeSignalReport() gathers SignalFacts and passes them through FdWriter into
 * the JSON file and then the text file. onTerminate() claims the same flag, so the first failure
 * is the one recorded and other threads wait for g_done.
 */
#include "logging/CrashSignalHandler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Everything from here to the end of the anonymous namespace may run inside a signal
// handler: no allocation, no locks, no Qt; only fixed buffers and async-signal-safe calls.
namespace {

constexpr std::size_t kPathMax = 4096;
constexpr int kRecentLogLimit = CrashSignalHandler::RecentLogLimit;
constexpr int kSnapshotLines = kRecentLogLimit - 1; // the handler adds its own line
constexpr std::size_t kSnapshotBytes = 256 * 1024;
// Longer lines are cut to this size, so one huge line cannot push out the others: 32 lines of the
// full 8 KB fit in a snapshot.
constexpr std::size_t kMaxLineBytes = 8 * 1024;
constexpr int kMaxFrames = 128;
constexpr std::size_t kSymbolBytes = 128 * 1024;
// Has to hold the frames of the whole report path, including FdWriter's 8 KB buffer and whatever
// the unwinder uses.
constexpr std::size_t kAltStackBytes = 256 * 1024;
// Signals of faults and aborts. Others, such as SIGTERM, keep their usual effect and leave no
// report.
constexpr int kCrashSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

// A text copied out of reach of the heap. It is not NUL-terminated: read `size` bytes. `present`
// tells a text that was set, even an empty one, from one that was not.
struct FixedText {
    char data[512];
    std::size_t size = 0;
    bool present = false;

    void set(std::string_view text)
    {
        // The cut at 512 bytes may split a UTF-8 character; putClean() later replaces the broken
        // tail.
        size = std::min(text.size(), sizeof data);
        std::memcpy(data, text.data(), size);
        present = true;
    }
};

// What the handler needs to know, fixed at install(). The temporary names are stored ready-made,
// so no path has to be put together during a crash; a descriptor of -1 means not open, and its
// step is skipped.
struct HandlerState {
    char pendingPath[kPathMax];
    char pendingTemp[kPathMax];
    char textPath[kPathMax];
    char textTemp[kPathMax];
    char sourceFile[128];
    FixedText appVersion, osVersion, shortVersion, buildNumber, physicalMemory, processorCount,
        activeProcessorCount;
    int textLogLineCount = 0;
    int logFd = -1;     // the day's log file, opened for appending
    int scratchFd = -1; // memory file that backtrace_symbols_fd writes into
};

// The newest log lines, NUL-free and back to back; two copies so that the main thread fills
// one while a handler may read the other.
struct LogSnapshot {
    // Line i occupies length[i] bytes from data[start[i]]; entries from `count` on are left over
    // from earlier fills.
    int count = 0;
    std::size_t start[kSnapshotLines];
    std::size_t length[kSnapshotLines];
    char data[kSnapshotBytes];
};

HandlerState g_state;
// False while g_state is being filled and after disable(). A signal then ends the process without
// a report.
std::atomic<bool> g_ready{false};
std::atomic<long> g_utcOffset{0};
// Goes from 0 to 1 once and is not reset: the first failure has the report files to itself for the
// rest of the process.
std::atomic<int> g_handling{0};
// Set when the first failure has been dealt with, whether or not its report could be written, so
// that waiting threads go on.
std::atomic<bool> g_done{false};
std::atomic<CrashSignalHandler::ExceptionReporter> g_reportException{nullptr};
LogSnapshot g_snapshots[2];
// Index of the snapshot a handler may read, or -1 before the first publication.
std::atomic<int> g_publishedSnapshot{-1};

// These work areas are globals because they would crowd the alternate stack; g_handling keeps two
// signal reports from using them at once.
void *g_frames[kMaxFrames];
char g_symbols[kSymbolBytes];
char g_statusBuffer[16 * 1024];
char g_signalLine[kMaxLineBytes];
std::size_t g_signalLineSize = 0;
alignas(16) char g_altStack[kAltStackBytes];

// The longest path accepted has 4095 bytes, which leaves one for the NUL. A longer one is refused
// and the target stays as it was.
bool copyPath(char (&target)[kPathMax], std::string_view path)
{
    if (path.size() >= kPathMax)
        return false;
    std::memcpy(target, path.data(), path.size());
    target[path.size()] = '\0';
    return true;
}

std::size_t cstrlen(const char *s) { return std::strlen(s); }

// Writes all of `size` bytes; false with errno set on failure.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // Interrupted before anything was written; simply try again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take fewer bytes than offered, so the loop carries on with the rest.
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// Produces the digits from the last to the first, pads with zeros and copies them reversed: 7 with
// two digits becomes "07". Writes no NUL and returns the length; a 64-bit value needs up to 20
// bytes.
std::size_t formatUnsigned(unsigned long long value, char *out, int minDigits = 1)
{
    char digits[24];
    int n = 0;
    // Runs at least once, so 0 comes out as "0".
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n < minDigits)
        digits[n++] = '0';
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return std::size_t(n);
}

// Buffered writes to a file descriptor; remembers the first error.
class FdWriter
{
public:
    // Does not own the descriptor, and has no destructor that flushes: call flush() at the end and
    // read error() after it, or the last bytes and their error are lost.
    explicit FdWriter(int fd) : m_fd(fd) {}

    void put(const char *data, std::size_t size)
    {
        // Data larger than the buffer goes through in pieces, flushing each time the buffer is
        // full.
        while (size > 0) {
            if (m_used == sizeof m_buffer)
                flush();
            const std::size_t chunk = std::min(size, sizeof m_buffer - m_used);
            std::memcpy(m_buffer + m_used, data, chunk);
            m_used += chunk;
            data += chunk;
            size -= chunk;
        }
    }
    void put(const char *text) { put(text, cstrlen(text)); }
    void put(char c) { put(&c, 1); }
    void putNumber(unsigned long long value, int minDigits = 1)
    {
        char digits[24];
        put(digits, formatUnsigned(value, digits, minDigits));
    }

    // UTF-8 copied through; invalid bytes become U+FFFD. In JSON mode quotes, backslashes
    // and control characters are escaped.
    void putClean(const char *s, std::size_t n, bool json)
    {
        static const char hex[] = "0123456789abcdef";
        std::size_t i = 0;
        while (i < n) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                if (json && (c == '"' || c == '\\')) {
                    put('\\');
                    put(char(c));
                } else if (json && c < 0x20) {
                    if (c == '\n') {
                        put("\\n");
                    } else if (c == '\t') {
                        put("\\t");
                    } else if (c == '\r') {
                        put("\\r");
                    } else {
                        const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                        put(escape, 6);
                    }
                } else {
                    put(char(c));
                }
                ++i;
                continue;
            }
            const std::size_t length = validSequence(s + i, n - i);
            if (length == 0) {
                // Skips just one byte, so a good character right after a broken one survives: C3
                // 41 gives U+FFFD and then "A".
                put(json ? "\\ufffd" : "\xEF\xBF\xBD");
                ++i;
            } else {
                put(s + i, length);
                i += length;
            }
        }
    }

    bool flush()
    {
        if (m_used > 0 && m_error == 0 && !writeAll(m_fd, m_buffer, m_used))
            m_error = errno ? errno : EIO;
        // Emptied even after an error. Nothing more is written then, but put() relies on finding
        // room again and would otherwise loop forever.
        m_used = 0;
        return m_error == 0;
    }
    int error() const { return m_error; }

private:
    // Length of the well-formed UTF-8 sequence at `s`, 0 when it is not one.
    static std::size_t validSequence(const char *s, std::size_t available)
    {
        const auto byte = [s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        const unsigned char lead = byte(0);
        std::size_t length;
        // Range of the second byte, narrowed below for four lead bytes: E0 and F0 would allow
        // overlong forms, ED surrogates and F4 values above U+10FFFF. So ED A0 80 is rejected
        // although each byte alone looks plausible.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return 0;
        }
        // A character cut off at the end of the text is invalid too.
        if (available < length)
            return 0;
        if (byte(1) < low || byte(1) > high)
            return 0;
        for (std::size_t k = 2; k < length; ++k) {
            if (byte(k) < 0x80 || byte(k) > 0xBF)
                return 0;
        }
        return length;
    }

    int m_fd;
    char m_buffer[8192];
    std::size_t m_used = 0;
    int m_error = 0;
};

// month counts from 1 to 12 and day from 1, ready to print.
struct CivilTime {
    long long year;
    unsigned month, day, hour, minute, second;
};

// Proleptic Gregorian calendar from seconds since the epoch (days_from_civil inverted).
CivilTime civilTime(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: -1 second becomes day
    // -1 and 86399, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 0000-03-01. With the year starting in March the leap day is its last day
    // and does not disturb the month lengths.
    days += 719468;
    // An era is 400 years or 146097 days, after which the calendar repeats; the adjustment makes
    // negative days round down.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    // Year within the era, 0 to 399, after taking out the leap days. For 2024-05-01, `days` is
    // 739312, era 5, doe 8827, and this gives 24.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0. In the same example doy is 61, so mp is 2, the day is 1 and
    // the month is 5.
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = doy - (153 * mp + 2) / 5 + 1;
    t.month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    t.year = (long long)yoe + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = unsigned(rest / 3600);
    t.minute = unsigned(rest % 3600 / 60);
    t.second = unsigned(rest % 60);
    return t;
}

// "yyyy-MM-dd<separator>HH:mm:ss", for the reports' UTC stamps and the log line's local one.
template <typename Sink>
void putDateTime(Sink &out, const CivilTime &t, const char *separator)
{
    // A sink needs put() for text and putNumber() with a minimum width; both FdWriter and
    // LineBuffer qualify. The fixed widths keep the stamps aligned and sortable.
    out.putNumber((unsigned long long)t.year, 4);
    out.put("-");
    out.putNumber(t.month, 2);
    out.put("-");
    out.putNumber(t.day, 2);
    out.put(separator);
    out.putNumber(t.hour, 2);
    out.put(":");
    out.putNumber(t.minute, 2);
    out.put(":");
    out.putNumber(t.second, 2);
}

// A fixed-buffer sink for building one line in memory.
struct LineBuffer {
    // Does not own `data` and adds no NUL; `size` is the length so far.
    char *data;
    std::size_t capacity;
    std::size_t size = 0;

    void put(const char *s, std::size_t n)
    {
        // What does not fit is dropped without notice, so a long line ends early instead of
        // running over the buffer.
        const std::size_t chunk = std::min(n, capacity - size);
        std::memcpy(data + size, s, chunk);
        size += chunk;
    }
    void put(const char *s) { put(s, cstrlen(s)); }
    void putNumber(unsigned long long value, int minDigits)
    {
        char digits[24];
        put(digits, formatUnsigned(value, digits, minDigits));
    }
};

// Writes the text without a NUL and returns its length. Also used outside the handler, so both
// report paths print sizes alike.
std::size_t formatMemory(unsigned long long bytes, char *out)
{
    std::size_t n = 0;
    if (bytes < 1024) {
        n += formatUnsigned(bytes, out);
        const char *word = bytes == 1 ? " byte" : " bytes";
        std::memcpy(out + n, word, cstrlen(word));
        return n + cstrlen(word);
    }
    static const char *const units[] = {" KB", " MB", " GB", " TB", " PB"};
    static const int decimals[] = {0, 1, 2, 2, 2};
    int unit = 0;
    // 128 bits wide, because a large byte count times the scale below would overflow 64.
    unsigned __int128 divisor = 1024;
    // Picks the largest unit in which the value is at least 1, stopping at PB.
    while (unit < 4 && bytes >= divisor * 1024) {
        divisor *= 1024;
        ++unit;
    }
    unsigned long long scale = 1;
    for (int i = 0; i < decimals[unit]; ++i)
        scale *= 10;
    // Works in whole steps of the last decimal, rounding halves up. 1572864 bytes in MB with one
    // decimal give 15 tenths, so "1.5 MB".
    const unsigned __int128 scaled = ((unsigned __int128)bytes * scale + divisor / 2) / divisor;
    n += formatUnsigned((unsigned long long)(scaled / scale), out);
    unsigned long long fraction = (unsigned long long)(scaled % scale);
    if (fraction > 0) {
        int digits = decimals[unit];
        // Drops trailing zeros: 2.50 GB has fraction 50 and two digits, which becomes 5 and one
        // digit. `digits` also keeps a leading zero, so 1.05 prints as ".05".
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        out[n++] = '.';
        n += formatUnsigned(fraction, out + n, digits);
    }
    std::memcpy(out + n, units[unit], 3);
    return n + 3;
}

// VmRSS of /proc/self/status, in bytes, read into `buffer`.
bool residentBytes(char *buffer, std::size_t capacity, unsigned long long *bytes)
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t size = 0;
    // One byte stays free for the NUL, and a longer file is cut there. Reads repeat because one
    // call need not return everything.
    while (size + 1 < capacity) {
        const ssize_t got = ::read(fd, buffer + size, capacity - 1 - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += std::size_t(got);
    }
    ::close(fd);
    buffer[size] = '\0';
    const char *key = "VmRSS:";
    for (std::size_t i = 0; i + 6 <= size; ++i) {
        // The key counts only at the start of a line, not in the middle of another entry.
        if ((i == 0 || buffer[i - 1] == '\n') && std::memcmp(buffer + i, key, 6) == 0) {
            std::size_t k = i + 6;
            while (k < size && (buffer[k] == ' ' || buffer[k] == '\t'))
                ++k;
            // The kernel gives this figure in kB: 12345 becomes 12641280 bytes.
            unsigned long long kb = 0;
            bool any = false;
            while (k < size && buffer[k] >= '0' && buffer[k] <= '9') {
                kb = kb * 10 + unsigned(buffer[k] - '0');
                ++k;
                any = true;
            }
            if (!any)
                return false;
            *bytes = kb * 1024;
            return true;
        }
    }
    return false;
}

// The longest fixed name has 33 bytes, so a 64-byte buffer is enough for every case. No NUL is
// written; the length is returned.
std::size_t signalNameInto(int signal, char *out)
{
    const char *name = nullptr;
    switch (signal) {
    case SIGILL: name = "SIGILL (Illegal Instruction)"; break;
    case SIGTRAP: name = "SIGTRAP (Trap)"; break;
    case SIGABRT: name = "SIGABRT (Abort)"; break;
    case SIGFPE: name = "SIGFPE (Floating Point Exception)"; break;
    case SIGBUS: name = "SIGBUS (Bus Error)"; break;
    case SIGSEGV: name = "SIGSEGV (Segmentation Fault)"; break;
    default: break;
    }
    if (name) {
        std::memcpy(out, name, cstrlen(name));
        return cstrlen(name);
    }
    std::memcpy(out, "Signal ", 7);
    std::size_t n = 7;
    if (signal < 0) {
        out[n++] = '-';
        // Widened before negating, since the smallest int has no positive counterpart. An unlisted
        // signal such as 15 gives "Signal 15".
        return n + formatUnsigned((unsigned long long)(-(long long)signal), out + n);
    }
    return n + formatUnsigned((unsigned long long)signal, out + n);
}

void printSaveFailure(int error)
{
    const char *prefix = "Failed to save crash report: ";
    // Returns a fixed, untranslated text, or null for an unknown number, in which case the line
    // ends after the prefix.
    const char *description = strerrordesc_np(error);
    writeAll(STDOUT_FILENO, prefix, cstrlen(prefix));
    if (description)
        writeAll(STDOUT_FILENO, description, cstrlen(description));
    writeAll(STDOUT_FILENO, "\n", 1);
}

// A report file is written beside its target and renamed over it, so a reader sees the old
// report or the new one, never half of one.
int openTemporary(const char *temp)
{
    int fd;
    do {
        fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    // The mode given to open() applies only to a new file; a leftover temporary file would keep
    // its old permissions.
    if (fd >= 0)
        ::fchmod(fd, 0600);
    return fd;
}

// Closes `fd` (whose writer ended with `writeError`) and renames `temp` to `target`.
bool finishTemporary(int fd, int writeError, const char *temp, const char *target, int *error)
{
    // The earliest error is the one reported; later steps only fill it in when nothing has failed
    // yet.
    int failure = writeError;
    // Data must reach the disk before the rename, or a power loss could leave the new name on an
    // incomplete file.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    // The descriptor is closed even after a failure. EINTR does not count, because Linux has
    // released the descriptor by then.
    if (::close(fd) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    if (failure == 0 && ::rename(temp, target) != 0)
        failure = errno;
    // The half-written file is removed and the target keeps its previous content.
    if (failure != 0) {
        ::unlink(temp);
        *error = failure;
        return false;
    }
    return true;
}

// What the signal handler gathered before writing.
struct SignalFacts {
    // The pointers lead into global buffers and own nothing; the texts are measured by their
    // sizes, not by a NUL.
    long long seconds;
    char signalName[64];
    std::size_t signalNameSize;
    const char *symbols;
    std::size_t symbolsSize;
    char resident[64];
    std::size_t residentSize;
    bool hasResident;
    const LogSnapshot *snapshot; // null when none was prepared
};

// The handler's own line is counted as well, so the total is at least 1.
int totalLogLines(const SignalFacts &facts) { return (facts.snapshot ? facts.snapshot->count : 0) + 1; }

// Line `index` of the recent logs: the snapshot's lines, then the handler's own.
void logLine(const SignalFacts &facts, int index, const char **data, std::size_t *size)
{
    // With three snapshot lines, indices 0 to 2 come from the snapshot and 3 is the handler's
    // line.
    const int fromSnapshot = facts.snapshot ? facts.snapshot->count : 0;
    if (index < fromSnapshot) {
        *data = facts.snapshot->data + facts.snapshot->start[index];
        *size = facts.snapshot->length[index];
    } else {
        *data = g_signalLine;
        *size = g_signalLineSize;
    }
}

// Calls `visit(data, size)` for each stack line.
template <typename Visit>
void forEachFrame(const SignalFacts &facts, Visit visit)
{
    std::size_t begin = 0;
    // Runs one step past the end so that a last line without a line feed is still visited. Empty
    // lines are skipped.
    for (std::size_t i = 0; i <= facts.symbolsSize; ++i) {
        if (i == facts.symbolsSize || facts.symbols[i] == '\n') {
            if (i > begin)
                visit(facts.symbols + begin, i - begin);
            begin = i + 1;
        }
    }
}

// Borrows its texts. The writers pass over items whose `present` is false.
struct InfoItem {
    const char *key;
    const char *value;
    std::size_t size;
    bool present;
};

// The system facts in ascending key order.
int systemInfoItems(const SignalFacts &facts, InfoItem (&items)[8], char *crashTime, std::size_t *crashTimeSize)
{
    // The caller provides `crashTime` because items[3] points into it; it must live as long as the
    // items. The stamp takes 20 of its 32 bytes.
    const CivilTime t = civilTime(facts.seconds);
    LineBuffer stamp{crashTime, 32};
    putDateTime(stamp, t, "T");
    stamp.put("Z");
    *crashTimeSize = stamp.size;

    const HandlerState &s = g_state;
    items[0] = {"Active Processor Count", s.activeProcessorCount.data, s.activeProcessorCount.size, true};
    items[1] = {"App Version", s.shortVersion.data, s.shortVersion.size, s.shortVersion.present};
    items[2] = {"Build Number", s.buildNumber.data, s.buildNumber.size, s.buildNumber.present};
    items[3] = {"Crash Time", crashTime, *crashTimeSize, true};
    items[4] = {"OS Version", s.osVersion.data, s.osVersion.size, true};
    items[5] = {"Physical Memory", s.physicalMemory.data, s.physicalMemory.size, true};
    items[6] = {"Processor Count", s.processorCount.data, s.processorCount.size, true};
    items[7] = {"Resident Memory", facts.resident, facts.residentSize, facts.hasResident};
    return 8;
}

// Written by hand to match what CrashReport::fromJson() reads at the next start, so keys and value
// types here must change together with it.
void writeJsonReport(FdWriter &out, const SignalFacts &facts)
{
    const char *indent = "    ";
    const char *indent2 = "        ";
    // Writes one string member. The keys are literals that need no escaping, while the values do.
    const auto member = [&](const char *key, const char *value, std::size_t size, bool last = false) {
        out.put(indent);
        out.put('"');
        out.put(key);
        out.put("\": \"");
        out.putClean(value, size, true);
        out.put(last ? "\"\n" : "\",\n");
    };
    out.put("{\n");
    out.put(indent);
    out.put("\"timestamp\": \"");
    putDateTime(out, civilTime(facts.seconds), "T");
    out.put("Z\",\n");
    member("appVersion", g_state.appVersion.data, g_state.appVersion.size);
    member("osVersion", g_state.osVersion.data, g_state.osVersion.size);
    member("crashType", "Signal", 6);
    member("signal", facts.signalName, facts.signalNameSize);

    out.put(indent);
    out.put("\"stackTrace\": [");
    bool first = true;
    forEachFrame(facts, [&](const char *line, std::size_t size) {
        // The separator goes before each element except the first, since the number of frames is
        // not known in advance.
        out.put(first ? "\n" : ",\n");
        first = false;
        out.put(indent2);
        out.put('"');
        out.putClean(line, size, true);
        out.put('"');
    });
    // With no frames the array closes on the same line as "[]".
    out.put(first ? "],\n" : "\n    ],\n");

    out.put(indent);
    out.put("\"recentLogs\": [");
    const int total = totalLogLines(facts);
    for (int i = 0; i < total; ++i) {
        const char *line;
        std::size_t size;
        logLine(facts, i, &line, &size);
        out.put(i == 0 ? "\n" : ",\n");
        out.put(indent2);
        out.put('"');
        out.putClean(line, size, true);
        out.put('"');
    }
    // No empty case is needed here, as the handler's own line is there in any event.
    out.put("\n    ],\n");

    out.put(indent);
    out.put("\"systemInfo\": {");
    InfoItem items[8];
    char crashTime[32];
    std::size_t crashTimeSize;
    const int count = systemInfoItems(facts, items, crashTime, &crashTimeSize);
    first = true;
    for (int i = 0; i < count; ++i) {
        if (!items[i].present)
            continue;
        out.put(first ? "\n" : ",\n");
        first = false;
        out.put(indent2);
        out.put('"');
        out.put(items[i].key);
        out.put("\": \"");
        out.putClean(items[i].value, items[i].size, true);
        out.put('"');
    }
    out.put("\n    }\n}\n");
}

void writeTextReport(FdWriter &out, const SignalFacts &facts)
{
    const char *rule = "================================================\n"; // 48
    out.put(rule);
    out.put("Velmora Crash Report\n");
    out.put(rule);
    out.put("\nTimestamp: ");
    putDateTime(out, civilTime(facts.seconds), " ");
    out.put(" +0000\nApp Version: ");
    out.putClean(g_state.appVersion.data, g_state.appVersion.size, false);
    out.put("\nOS Version: ");
    out.putClean(g_state.osVersion.data, g_state.osVersion.size, false);
    out.put("\nCrash Type: Signal\nSignal: ");
    out.put(facts.signalName, facts.signalNameSize);
    out.put("\n\n--- System Info ---\n");
    InfoItem items[8];
    char crashTime[32];
    std::size_t crashTimeSize;
    const int count = systemInfoItems(facts, items, crashTime, &crashTimeSize);
    for (int i = 0; i < count; ++i) {
        if (!items[i].present)
            continue;
        out.put(items[i].key);
        out.put(": ");
        out.putClean(items[i].value, items[i].size, false);
        out.put('\n');
    }
    bool first = true;
    forEachFrame(facts, [&](const char *line, std::size_t size) {
        // The heading waits for the first frame, so a report without a stack has no such section.
        if (first)
            out.put("\n--- Stack Trace ---\n");
        first = false;
        out.putClean(line, size, false);
        out.put('\n');
    });
    const int total = totalLogLines(facts);
    out.put("\n--- Recent Logs ---\n");
    // Shows the newest lines only: with 80 lines and a limit of 50 it starts at index 30, with 20
    // lines at 0. The JSON form keeps them all.
    for (int i = std::max(0, total - g_state.textLogLineCount); i < total; ++i) {
        const char *line;
        std::size_t size;
        logLine(facts, i, &line, &size);
        out.putClean(line, size, false);
        out.put('\n');
    }
    out.put('\n');
    out.put(rule);
}

// Runs one writer between opening the temporary file and putting it in place. On false, `error`
// holds the first errno and the old report is untouched.
template <typename Writer>
bool writeReportFile(const char *temp, const char *target, const SignalFacts &facts, Writer write, int *error)
{
    const int fd = openTemporary(temp);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    FdWriter out(fd);
    write(out, facts);
    // Must precede out.error(), because the last buffer's write error shows up only here.
    out.flush();
    return finishTemporary(fd, out.error(), temp, target, error);
}

// The source location the handler's log line names; kept next to the line it describes.
constexpr int kSignalLogLine = __LINE__ + 1;
void buildSignalLogLine(const SignalFacts &facts, long milliseconds)
{
    // "[yyyy-MM-dd HH:mm:ss.SSS] <critical icon> [Crash] [<file>:<line>] Received signal: <name>"
    const CivilTime t = civilTime(facts.seconds + g_utcOffset.load(std::memory_order_relaxed));
    // The stored offset stands in for localtime(), which may take locks: with 7200, 09:30:12 UTC
    // prints as 11:30:12.
    LineBuffer line{g_signalLine, sizeof g_signalLine};
    line.put("[");
    putDateTime(line, t, " ");
    line.put(".");
    line.putNumber((unsigned long long)milliseconds, 3);
    line.put("] \xF0\x9F\x9A\xA8 [Crash] [");
    line.put(g_state.sourceFile);
    line.put(":");
    // kSignalLogLine is computed from its own position directly above this function, so nothing
    // may be put between the two.
    line.putNumber(kSignalLogLine, 1);
    line.put("] Received signal: ");
    line.put(facts.signalName, facts.signalNameSize);
    g_signalLineSize = line.size;
}

void writeSignalReport(int signal)
{
    static SignalFacts facts; // static: keeps the alternate stack small
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    facts.seconds = now.tv_sec;
    facts.signalNameSize = signalNameInto(signal, facts.signalName);

    // First of all, so the log file records the signal even if one of the later steps brings the
    // handler down.
    buildSignalLogLine(facts, now.tv_nsec / 1000000);
    if (g_state.logFd >= 0) {
        // One write for line and line feed, as the logger does, so it stays whole.
        char *end = g_signalLine + g_signalLineSize;
        // The line feed needs one more byte. It is not counted in g_signalLineSize, so the reports
        // get the line without it.
        if (g_signalLineSize < sizeof g_signalLine) {
            *end = '\n';
            writeAll(g_state.logFd, g_signalLine, g_signalLineSize + 1);
        }
    }

    // Frame 0 is this function and frame 1 the handler; the stack starts at the trampoline.
    facts.symbols = g_symbols;
    // Stays 0 if any of the steps below fails, and the report is then written without a stack.
    facts.symbolsSize = 0;
    const int frames = ::backtrace(g_frames, kMaxFrames);
    // With two frames or fewer nothing is skipped, rather than leaving the stack empty.
    const int skip = frames > 2 ? 2 : 0;
    // Goes through a memory file because backtrace_symbols() allocates its result, while the
    // variant used here writes to a descriptor.
    if (g_state.scratchFd >= 0 && frames > skip && ::ftruncate(g_state.scratchFd, 0) == 0
        && ::lseek(g_state.scratchFd, 0, SEEK_SET) == 0) {
        ::backtrace_symbols_fd(g_frames + skip, frames - skip, g_state.scratchFd);
        // Writing has moved the file position to the end; reading has to start from the beginning.
        if (::lseek(g_state.scratchFd, 0, SEEK_SET) == 0) {
            while (facts.symbolsSize < sizeof g_symbols) {
                const ssize_t got =
                    ::read(g_state.scratchFd, g_symbols + facts.symbolsSize, sizeof g_symbols - facts.symbolsSize);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                facts.symbolsSize += std::size_t(got);
            }
        }
    }

    unsigned long long rss = 0;
    facts.hasResident = residentBytes(g_statusBuffer, sizeof g_statusBuffer, &rss);
    facts.residentSize = facts.hasResident ? formatMemory(rss, facts.resident) : 0;

    // Pairs with the release store in publishRecentLines(): whoever sees the index also sees the
    // lines behind it.
    const int published = g_publishedSnapshot.load(std::memory_order_acquire);
    facts.snapshot = published >= 0 ? &g_snapshots[published] : nullptr;

    int error = 0;
    // If this file fails, the text form is not attempted and the previous text report stays.
    if (!writeReportFile(g_state.pendingTemp, g_state.pendingPath, facts, writeJsonReport, &error)) {
        printSaveFailure(error);
        return;
    }
    if (!writeReportFile(g_state.textTemp, g_state.textPath, facts, writeTextReport, &error))
        printSaveFailure(error);
}

void restoreDefault(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// Waits up to five seconds for the thread that is writing a report.
void waitForReport()
{
    // 100 pauses of 50 ms each. The limit keeps a stuck report from holding the process forever.
    for (int i = 0; i < 100 && !g_done.load(); ++i) {
        timespec pause{0, 50 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

extern "C" void onCrashSignal(int signal)
{
    const int savedErrno = errno;
    // The first thread to fail writes the report. Others wait, because ending the process at once
    // would cut that report off.
    if (g_handling.exchange(1) == 0) {
        if (g_ready.load())
            writeSignalReport(signal);
        g_done.store(true);
    } else {
        waitForReport();
    }
    // The handler was reset on entry; make sure, then end the process by the same signal.
    restoreDefault(signal);
    ::raise(signal);
    // The raised signal is still blocked by the handler's mask. It takes effect on return, with
    // the default action, so the parent process sees the real cause of death.
    errno = savedErrno;
}

void onTerminate()
{
    std::exception_ptr current = std::current_exception();
    // Null after disable(); abort() below then ends the process through the signal path.
    const CrashSignalHandler::ExceptionReporter report = g_reportException.load();
    // terminate without an exception: the SIGABRT handler reports it as a signal.
    if (current && report) {
        if (g_handling.exchange(1) == 0) {
            // An exception leaving a terminate handler would call terminate again, so a failing
            // reporter is ignored.
            try {
                report(current);
            } catch (...) {
            }
            g_done.store(true);
        } else {
            waitForReport();
        }
        // abort() must not overwrite the exception's report with a signal report.
        restoreDefault(SIGABRT);
    }
    // For a reported exception SIGABRT now has its default action and just ends the process;
    // otherwise onCrashSignal() runs first.
    std::abort();
}


} // namespace

namespace CrashSignalHandler {

void install(const Setup &setup, ExceptionReporter reportException)
{
    // Closed while the state changes, so a signal arriving halfway does not write a report from
    // mixed old and new values.
    g_ready.store(false);
    HandlerState &s = g_state;
    copyPath(s.pendingPath, setup.pendingPath);
    copyPath(s.pendingTemp, setup.pendingPath + ".tmp");
    copyPath(s.textPath, setup.textPath);
    copyPath(s.textTemp, setup.textPath + ".tmp");
    std::string_view source = __FILE__;
    // Keeps only the file name, as in "CrashSignalHandler.cpp", for the handler's log line.
    if (const std::size_t slash = source.rfind('/'); slash != std::string_view::npos)
        source.remove_prefix(slash + 1);
    source = source.substr(0, sizeof s.sourceFile - 1);
    std::memcpy(s.sourceFile, source.data(), source.size());
    s.sourceFile[source.size()] = '\0';

    s.appVersion.set(setup.appVersion);
    s.osVersion.set(setup.osVersion);
    s.physicalMemory.set(setup.physicalMemory);
    s.processorCount.set(setup.processorCount);
    s.activeProcessorCount.set(setup.activeProcessorCount);
    if (setup.shortVersion)
        s.shortVersion.set(*setup.shortVersion);
    if (setup.buildNumber)
        s.buildNumber.set(*setup.buildNumber);
    s.textLogLineCount = setup.textLogLineCount;

    // A repeated install() must give back the descriptors of the one before.
    if (s.logFd >= 0)
        ::close(s.logFd);
    s.logFd = -1;
    if (s.scratchFd >= 0)
        ::close(s.scratchFd);
    // Opened without O_CREAT, so a log file that does not exist yet is not made here and the
    // descriptor stays -1. O_APPEND puts the handler's line after whatever the logger has written.
    if (!setup.logFile.empty())
        s.logFd = ::open(setup.logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // Lives in memory only, needs no folder and vanishes with the process.
    s.scratchFd = ::memfd_create("velmora-crash-stack", MFD_CLOEXEC);

    // The first backtrace() loads the unwinder (it allocates); do it now, not in a handler.
    void *frames[4];
    ::backtrace(frames, 4);

    // Each thread needs its own alternate stack; this is the installing (main) thread's, so
    // that a stack overflow there can still be reported.
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    // Blocks the other signals while a report is being written, so none interrupts it on this
    // thread.
    sigfillset(&action.sa_mask);
    // SA_ONSTACK switches to the alternate stack. SA_RESETHAND drops the handler on entry, so a
    // second fault of the same kind ends the process instead of starting over.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int signal : kCrashSignals)
        ::sigaction(signal, &action, nullptr);
    std::set_terminate(onTerminate);
    g_reportException.store(reportException);
    // Last, when paths, descriptors and handlers are all in place.
    g_ready.store(true);
}

// The signal handlers stay set, but from now on they only end the process. Calling install() again
// turns reporting back on.
void disable()
{
    g_ready.store(false);
    g_reportException.store(nullptr);
}

// Remains true once a failure has been taken up, as g_handling is not reset.
bool isHandling() { return g_handling.load() != 0; }

void publishRecentLines(std::span<const std::string_view> lines, long utcOffsetSeconds)
{
    g_utcOffset.store(utcOffsetSeconds, std::memory_order_relaxed);
    // A handler may be reading by now, and nothing published from here on would reach a report.
    if (g_handling.load())
        return;
    // Takes the snapshot that is not published: 0 at first, then 1, then 0 again. Two callers at
    // once would choose the same one, so calls must not overlap.
    const int target = g_publishedSnapshot.load() == 0 ? 1 : 0;
    LogSnapshot &snapshot = g_snapshots[target];
    // The newest lines that fit, counted from the end, so that a full buffer drops the oldest.
    std::size_t first = lines.size();
    std::size_t total = 0;
    // Walks back from the newest line until the line limit or the byte limit is reached; `first`
    // ends on the oldest line that is kept.
    while (first > 0 && lines.size() - first < std::size_t(kSnapshotLines)) {
        const std::size_t size = std::min(lines[first - 1].size(), kMaxLineBytes);
        if (total + size > kSnapshotBytes)
            break;
        total += size;
        --first;
    }
    std::size_t offset = 0;
    snapshot.count = 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        // The same cut as in the count above; the two must agree, or the copy could run past the
        // buffer.
        const std::size_t size = std::min(lines[i].size(), kMaxLineBytes);
        std::memcpy(snapshot.data + offset, lines[i].data(), size);
        snapshot.start[snapshot.count] = offset;
        snapshot.length[snapshot.count] = size;
        offset += size;
        ++snapshot.count;
    }
    // Only now does the handler switch over; until this store it reads the previous snapshot,
    // which was not touched.
    g_publishedSnapshot.store(target, std::memory_order_release);
}

std::size_t signalName(int signal, char *out) { return signalNameInto(signal, out); }

std::size_t memoryText(unsigned long long bytes, char *out) { return formatMemory(bytes, out); }

bool residentBytes(unsigned long long *bytes)
{
    // A buffer of its own, so a normal call does not disturb g_statusBuffer, which belongs to the
    // handler.
    char buffer[16 * 1024];
    return ::residentBytes(buffer, sizeof buffer, bytes);
}

int writeFileAtomically(const char *path, const char *data, std::size_t size)
{
    char temp[kPathMax];
    const std::size_t length = std::strlen(path);
    // The suffix ".tmp" and its NUL take 5 bytes, so the longest path accepted has 4091.
    if (length + 5 > sizeof temp)
        return ENAMETOOLONG;
    std::memcpy(temp, path, length);
    std::memcpy(temp + length, ".tmp", 5);
    const int fd = openTemporary(temp);
    if (fd < 0)
        return errno;
    // errno is picked up at once, before closing the file can change it.
    const int writeError = writeAll(fd, data, size) ? 0 : errno;
    int failure = 0;
    // A failure must not come back as 0, which callers read as success.
    if (!finishTemporary(fd, writeError, temp, path, &failure) && failure == 0)
        failure = EIO;
    return failure;
}

} // namespace CrashSignalHandler
