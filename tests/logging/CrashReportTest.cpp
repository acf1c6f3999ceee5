// The crash report record: its JSON and text forms.
#include "logging/CrashReport.h"
#include "logging/CrashReporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Checks the crash report record in its JSON form, which is read back, and in its text form, along
// with the signal names and memory sizes that CrashReporter words. The cases start from one sample
// report and change the part they are about. Decoding is tested at three degrees of strictness: a
// bad required field refuses the report, a bad list element is dropped alone, and a report cut off
// at any byte is still read as far as it goes.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// The sample has a signal but no exception fields, so a case that needs those adds them. Its 345
// milliseconds are there to show where the fraction of a second gets lost.
CrashReport fullReport()
{
    CrashReport report;
    report.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 12, 345), Qt::UTC);
    report.appVersion = QStringLiteral("2.1 (45)");
    report.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    report.crashType = CrashType::Signal;
    report.signal = QStringLiteral("SIGSEGV (Segmentation Fault)");
    report.stackTrace = {QStringLiteral("0 velmora(+0x1234) [0x5555]"), QStringLiteral("1 libc.so.6(+0x27) [0x7f]")};
    // Quotes, a tab and characters outside ASCII make the JSON form escape and encode before the
    // text can come back unchanged.
    report.recentLogs = {QStringLiteral("[2024-05-01 11:30:11.000] \u2139\uFE0F [General] [main.cpp:3] \"quoted\"\tline")};
    // The map sorts its keys, so the order written here is not the order in the text form, where
    // "Active Processor Count" comes first.
    report.systemInfo = {{QStringLiteral("Processor Count"), QStringLiteral("8")},
                         {QStringLiteral("Active Processor Count"), QStringLiteral("8")},
                         {QStringLiteral("Crash Time"), QStringLiteral("2024-05-01T09:30:12Z")}};
    return report;
}

// Goes through the written bytes, so the cases that alter an object start from what a stored
// report really contains.
QJsonObject jsonOf(const CrashReport &report)
{
    return QJsonDocument::fromJson(report.toJsonBytes()).object();
}

} // namespace

TEST(CrashReportTest, JsonRoundTripKeepsEveryFieldToTheSecond)
{
    CrashReport report = fullReport();
    // With the exception fields set and the signal left in place, every optional field has a value
    // to carry through the round trip.
    report.crashType = CrashType::Exception;
    report.exceptionName = QStringLiteral("std::runtime_error");
    report.exceptionReason = QStringLiteral("bad things");

    const QByteArray bytes = report.toJsonBytes();
    EXPECT_TRUE(bytes.contains("\n    \"")) << "indented, one member per line";
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(object.value("timestamp").toString(), QStringLiteral("2024-05-01T09:30:12Z"));
    EXPECT_EQ(object.value("crashType").toString(), QStringLiteral("Exception"));

    const std::optional<CrashReport> decoded = CrashReport::fromJsonBytes(bytes);
    ASSERT_TRUE(decoded);
    // JSON keeps whole seconds, 09:30:12.345 becoming 09:30:12, so the decoded time is compared
    // with a rounded value and not with the report's own.
    EXPECT_EQ(decoded->timestamp, QDateTime(QDate(2024, 5, 1), QTime(9, 30, 12), Qt::UTC));
    EXPECT_EQ(decoded->appVersion, report.appVersion);
    EXPECT_EQ(decoded->osVersion, report.osVersion);
    EXPECT_EQ(decoded->crashType, CrashType::Exception);
    EXPECT_EQ(decoded->signal, report.signal);
    EXPECT_EQ(decoded->exceptionName, report.exceptionName);
    EXPECT_EQ(decoded->exceptionReason, report.exceptionReason);
    EXPECT_EQ(decoded->stackTrace, report.stackTrace);
    EXPECT_EQ(decoded->recentLogs, report.recentLogs);
    EXPECT_EQ(decoded->systemInfo, report.systemInfo);
}

TEST(CrashReportTest, AbsentFieldsLeaveNoKeysAndNoLines)
{
    CrashReport report = fullReport();
    // The sample never sets the two exception fields, so after this all three optional fields are
    // absent.
    report.signal.reset();
    const QJsonObject object = jsonOf(report);
    for (const char *key : {"signal", "exceptionName", "exceptionReason"})
        EXPECT_FALSE(object.contains(QLatin1String(key))) << key;
    const QString text = report.text();
    // The leading line feed ties each label to the start of a line, so "Crash Type: Signal" is not
    // mistaken for a signal line.
    for (const char *line : {"\nSignal: ", "\nException: ", "\nReason: "})
        EXPECT_FALSE(text.contains(QLatin1String(line))) << line;
}

TEST(CrashReportTest, TextFormOfAFullReport)
{
    CrashReport report = fullReport();
    report.exceptionName = QStringLiteral("Name");
    report.exceptionReason = QStringLiteral("Why");
    const QString rule(48, QLatin1Char('='));
    // The text form writes the time with the offset +0000 where JSON has a Z, and lists the system
    // information by sorted key. Each section ends with a blank line, the last one before the
    // closing rule.
    const QString expected = rule + QStringLiteral("\nVelmora Crash Report\n") + rule + QStringLiteral(
        "\n\n"
        "Timestamp: 2024-05-01 09:30:12 +0000\n"
        "App Version: 2.1 (45)\n"
        "OS Version: Debian GNU/Linux 12 (bookworm)\n"
        "Crash Type: Signal\n"
        "Signal: SIGSEGV (Segmentation Fault)\n"
        "Exception: Name\n"
        "Reason: Why\n"
        "\n"
        "--- System Info ---\n"
        "Active Processor Count: 8\n"
        "Crash Time: 2024-05-01T09:30:12Z\n"
        "Processor Count: 8\n"
        "\n"
        "--- Stack Trace ---\n"
        "0 velmora(+0x1234) [0x5555]\n"
        "1 libc.so.6(+0x27) [0x7f]\n"
        "\n"
        "--- Recent Logs ---\n")
        + report.recentLogs.first() + QStringLiteral("\n\n") + rule + QLatin1Char('\n');
    EXPECT_EQ(report.text(), expected);
}

TEST(CrashReportTest, TextFormSkipsEmptySectionsAndShowsTheLastFiftyLogLines)
{
    CrashReport empty = fullReport();
    empty.stackTrace.clear();
    empty.recentLogs.clear();
    empty.systemInfo.clear();
    const QString rule(48, QLatin1Char('='));
    // The heading for system information stays even with nothing under it, while the other two
    // sections vanish with their headings.
    EXPECT_TRUE(empty.text().endsWith(QStringLiteral("--- System Info ---\n\n") + rule + QLatin1Char('\n')));
    EXPECT_FALSE(empty.text().contains(QStringLiteral("--- Stack Trace ---")));
    EXPECT_FALSE(empty.text().contains(QStringLiteral("--- Recent Logs ---")));

    CrashReport many = fullReport();
    many.recentLogs.clear();
    for (int i = 0; i < 100; ++i)
        many.recentLogs.append(QStringLiteral("log line %1").arg(i, 3, 10, QLatin1Char('0')));
    const QString text = many.text();
    EXPECT_FALSE(text.contains(QStringLiteral("log line 049")));
    EXPECT_TRUE(text.contains(QStringLiteral("--- Recent Logs ---\nlog line 050\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("log line 099\n\n") + rule));
    // The limit of fifty belongs to the text form; JSON keeps all 100 lines.
    EXPECT_EQ(CrashReport::fromJsonBytes(many.toJsonBytes())->recentLogs.size(), 100);
}

TEST(CrashReportTest, DecodingRules)
{
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
        bool decodes;
    };
    // Each row makes one change to a valid object. Required fields must be present and of the
    // right type, an optional one may be missing but not of another type, and the time needs whole
    // seconds and a zone.
    const std::vector<Case> cases = {
        {"termination raw value", [](QJsonObject &o) { o["crashType"] = "Abnormal Termination"; }, true},
        {"unknown raw value", [](QJsonObject &o) { o["crashType"] = "Unknown"; }, true},
        {"crash type not in the list", [](QJsonObject &o) { o["crashType"] = "Crash"; }, false},
        {"missing app version", [](QJsonObject &o) { o.remove("appVersion"); }, false},
        {"missing stack", [](QJsonObject &o) { o.remove("stackTrace"); }, false},
        {"missing system info", [](QJsonObject &o) { o.remove("systemInfo"); }, false},
        {"missing optional signal", [](QJsonObject &o) { o.remove("signal"); }, true},
        {"signal of wrong type", [](QJsonObject &o) { o["signal"] = 11; }, false},
        {"logs not an array", [](QJsonObject &o) { o["recentLogs"] = "line"; }, false},
        {"timestamp with fraction", [](QJsonObject &o) { o["timestamp"] = "2024-05-01T09:30:12.345Z"; }, false},
        {"timestamp without zone", [](QJsonObject &o) { o["timestamp"] = "2024-05-01T09:30:12"; }, false},
        {"timestamp in text form", [](QJsonObject &o) { o["timestamp"] = "2024-05-01 09:30:12 +0000"; }, false},
        {"timestamp as number", [](QJsonObject &o) { o["timestamp"] = 736000000; }, false},
        {"timestamp with offset", [](QJsonObject &o) { o["timestamp"] = "2024-05-01T11:30:12+02:00"; }, true},
        {"other keys ignored", [](QJsonObject &o) { o["extra"] = QJsonArray{1, 2}; }, true},
    };
    for (const Case &c : cases) {
        // A fresh object for each row keeps one change from carrying over into the next.
        QJsonObject object = jsonOf(fullReport());
        c.change(object);
        const auto decoded = CrashReport::fromJson(object);
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.name;
        if (decoded) {
            // The offset row must give the same instant: 11:30:12 at +02:00 is 09:30:12 UTC.
            EXPECT_EQ(decoded->timestamp, QDateTime(QDate(2024, 5, 1), QTime(9, 30, 12), Qt::UTC)) << c.name;
        }
    }
    QJsonObject termination = jsonOf(fullReport());
    termination["crashType"] = "Abnormal Termination";
    EXPECT_EQ(CrashReport::fromJson(termination)->crashType, CrashType::Termination);
    EXPECT_FALSE(CrashReport::fromJsonBytes("{not json"));
    // Valid JSON is not enough; the top level has to be an object.
    EXPECT_FALSE(CrashReport::fromJsonBytes("[]"));
}

TEST(CrashReportTest, AnUnreadableListElementLosesOnlyThatElement)
{
    QJsonObject object = jsonOf(fullReport());
    // The number is left out and its neighbours keep their order. This differs from a missing
    // stack or a list of the wrong type, which refuses the whole report.
    object["stackTrace"] = QJsonArray{"frame 0", 17, "frame 2"};
    object["recentLogs"] = QJsonArray{QJsonValue(), "line"};
    QJsonObject info{{"Processor Count", "8"}, {"Broken", QJsonArray{}}};
    object["systemInfo"] = info;
    const auto decoded = CrashReport::fromJson(object);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->stackTrace, QStringList({"frame 0", "frame 2"}));
    EXPECT_EQ(decoded->recentLogs, QStringList({"line"}));
    EXPECT_EQ(decoded->systemInfo, (QMap<QString, QString>{{"Processor Count", "8"}}));
}

TEST(CrashReportTest, SignalNamesAndMemoryTexts)
{
    // Six signals have names. Any other is shown by its number, as SIGTERM is with 15.
    const std::pair<int, const char *> names[] = {
        {SIGILL, "SIGILL (Illegal Instruction)"}, {SIGTRAP, "SIGTRAP (Trap)"},
        {SIGABRT, "SIGABRT (Abort)"},            {SIGFPE, "SIGFPE (Floating Point Exception)"},
        {SIGBUS, "SIGBUS (Bus Error)"},          {SIGSEGV, "SIGSEGV (Segmentation Fault)"},
        {30, "Signal 30"},                       {SIGTERM, "Signal 15"},
    };
    for (const auto &[number, name] : names)
        EXPECT_EQ(CrashReporter::signalName(number), QString::fromLatin1(name)) << number;

    // Units step by 1024, and precision grows with the unit: 1536 bytes are 1.5 KB and show as "2
    // KB", while 1.5 MB keeps its decimal and 16 GB plus 256 MB gives "16.25 GB". Zeros at the end
    // are dropped, and one byte takes the singular.
    const std::pair<quint64, const char *> sizes[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {1024 * 1024, "1 MB"},
        {quint64(1.5 * 1024 * 1024), "1.5 MB"},
        {16ull << 30, "16 GB"},
        {(16ull << 30) + (256ull << 20), "16.25 GB"},
        {3ull << 40, "3 TB"},
    };
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(CrashReporter::memoryText(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(CrashReportTest, AReportCutAtAnyByteStillReadsAsItsBeginning)
{
    CrashReport report = fullReport();
    report.crashType = CrashType::Exception;
    report.signal.reset();
    report.exceptionName = QStringLiteral("std::runtime_error");
    // Escapes and characters of two to four bytes, so that cuts fall inside them too.
    report.exceptionReason = QStringLiteral("a \"quoted\" \\ reason with \u00E9, \u2026 and \U0001F6A8 \x01 in it");
    for (int i = 0; i < 6; ++i)
        report.recentLogs.append(QStringLiteral("line %1 \u00E9\U0001F6A8\\\"").arg(i));
    const QByteArray bytes = report.toJsonBytes();
    // The fallback lies years away from the sample's time, so the two accepted outcomes below
    // cannot be confused.
    const QDateTime fallback(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QString ellipsis = QStringLiteral("\u2026");

    // The kept part of a text: whole, or cut with an ellipsis after a beginning of the original.
    const auto isBeginningOf = [&ellipsis](const QString &kept, const QString &original) {
        // The ellipsis is a single QChar, so chopping one character leaves exactly the text that
        // was kept.
        return kept == original
               || (kept.endsWith(ellipsis) && original.startsWith(kept.chopped(1)));
    };
    // Starting at 1 means that even a lone opening brace must give a report. The full length is
    // left out here and checked after the loop, where nothing may be altered.
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(bytes.left(cut).toStdString());
        const std::optional<CrashReport> read = CrashReport::fromTruncatedJsonBytes(bytes.left(cut), fallback);
        ASSERT_TRUE(read);
        // Taking 345 milliseconds off gives the whole second that JSON stores. If the cut falls
        // before the time is complete, the fallback must be used instead of a partly read time.
        EXPECT_TRUE(read->timestamp == report.timestamp.toUTC().addMSecs(-345) || read->timestamp == fallback);
        // A version that the cut removed reads as "Unknown", so this required field never makes a
        // cut report unreadable.
        EXPECT_TRUE(read->appVersion == QLatin1String("Unknown") || isBeginningOf(read->appVersion, report.appVersion));
        if (read->exceptionReason) {
            EXPECT_TRUE(isBeginningOf(*read->exceptionReason, *report.exceptionReason))
                << read->exceptionReason->toStdString();
        }
        // This has to hold before the loop, which uses the same index in the original list. Equal
        // positions also mean that lines are lost from the end alone.
        ASSERT_LE(read->recentLogs.size(), report.recentLogs.size());
        for (qsizetype i = 0; i < read->recentLogs.size(); ++i)
            EXPECT_TRUE(isBeginningOf(read->recentLogs.at(i), report.recentLogs.at(i))) << i;
        // A key that the report does not have gives an empty original, so a value kept under a
        // damaged key would fail the comparison.
        for (auto it = read->systemInfo.cbegin(); it != read->systemInfo.cend(); ++it)
            EXPECT_TRUE(isBeginningOf(it.value(), report.systemInfo.value(it.key()))) << it.key().toStdString();
    }
    // Uncut, it is the report itself.
    const std::optional<CrashReport> whole = CrashReport::fromTruncatedJsonBytes(bytes, fallback);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->exceptionReason, report.exceptionReason);
    EXPECT_EQ(whole->recentLogs, report.recentLogs);
    // Tolerance for a cut does not extend to text that never began as a report.
    EXPECT_FALSE(CrashReport::fromTruncatedJsonBytes(QByteArray("not json"), fallback));
}
