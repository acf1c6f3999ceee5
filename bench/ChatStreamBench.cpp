#include "ChatStreamBench.h"

#include "assistant/AIAssistantManager.h"
#include "assistant/AIOnDeviceModelSource.h"
#include "assistant/AIToolProvider.h"
#include "assistant/MLXModelManager.h"
#include "assistant/ui/AIAssistantWindow.h"
#include "sidebar/AISidebarView.h"
#include "workflows/WorkflowStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// A model whose reply is made of words, handed out four characters at a time.
class SteadyProvider : public AIModelProviderProtocol
{
public:
    SteadyProvider(int chars, int perSecond) : m_chars(chars), m_perSecond(perSecond) {}

    QString generate(const QString &, const AIModelConfig &, const AICancellation &) override { return reply(); }
    void generateStream(const QString &, const AIModelConfig &, const std::function<void(const QString &)> &onPiece,
                        const AICancellation &cancel) override
    {
        const QString whole = reply();
        QElapsedTimer clock;
        clock.start();
        for (qsizetype at = 0, piece = 0; at < whole.size() && !cancel.isCancelled(); at += 4, ++piece) {
            if (m_perSecond > 0) {
                const qint64 due = piece * 1000 / m_perSecond;
                if (due > clock.elapsed())
                    QThread::msleep(unsigned(due - clock.elapsed()));
            }
            onPiece(whole.mid(at, 4));
        }
    }
    ModelProviderKind kind() const override { return ModelProviderKind::MLX; }

private:
    QString reply() const
    {
        static const QString words = QStringLiteral("the branch holds a commit that changes three files in the project folder ");
        QString text;
        while (text.size() < m_chars)
            text += words;
        text.truncate(m_chars);
        return text;
    }

    int m_chars;
    int m_perSecond;
};

class Source : public AIOnDeviceModelSource
{
public:
    Source(int chars, int perSecond) : m_chars(chars), m_perSecond(perSecond) {}
    std::optional<QString> selectedModelId() const override { return QStringLiteral("bench"); }
    std::shared_ptr<AIModelProviderProtocol> loadProvider(const QString &, const Progress &) override
    {
        return std::make_shared<SteadyProvider>(m_chars, m_perSecond);
    }
    void markDownloaded(const QString &) override {}

private:
    int m_chars;
    int m_perSecond;
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Runs `start` and turns the event loop until `finished`, with a 2 ms timer counting its turns.
void measure(const char *name, const std::function<void()> &start, const std::function<bool()> &finished)
{
    QElapsedTimer clock;
    qint64 last = 0, worst = 0, ticks = 0;
    QTimer probe;
    probe.setInterval(2);
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last)
            worst = std::max(worst, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    probe.start();
    start();
    waitFor(finished, 600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("%-9s %7.2f s  timer turns %6.0f/s  longest wait %6.1f ms\n", name, seconds, ticks / seconds, worst / 1e6);
}

} // namespace

int runChatStreamBench(const QStringList &args)
{
    const int chars = args.value(0, QStringLiteral("12000")).toInt();
    const int perSecond = args.value(1, QStringLiteral("200")).toInt();
    std::printf("reply of %d characters in %d pieces, %s\n", chars, (chars + 3) / 4,
                perSecond > 0 ? qPrintable(QStringLiteral("%1 pieces a second").arg(perSecond)) : "as fast as they come");

    // The model catalogue the sidebar reads keeps its folders and settings in a home of its own.
    QTemporaryDir home;
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, QFile::encodeName(home.path()));
    Source source(chars, perSecond);
    AIAssistantManager assistant(QString(), std::make_unique<AIToolProvider>());
    assistant.setOnDeviceModelSource(&source);
    WorkflowStore store{QString(), QString()};
    const auto ready = [&] { return assistant.state().kind == AIAssistantState::Kind::Ready; };
    // The reply is stored once it has been written in full.
    qsizetype before = 0;
    const auto answered = [&] {
        const std::optional<AIChatSession> &session = assistant.currentSession();
        return ready() && session && session->messages.size() >= before + 2
               && session->messages.last().role == AIMessage::Role::Assistant
               && session->messages.last().content.size() >= chars - 8;
    };
    const auto count = [&] { return assistant.currentSession() ? assistant.currentSession()->messages.size() : 0; };
    assistant.loadModel(ModelProviderKind::MLX);
    if (!waitFor(ready, 10000)) {
        std::fprintf(stderr, "the model did not load\n");
        return 1;
    }
    const QString question = QStringLiteral("Tell me about the branch");
    // The idle loop for comparison, as long as a reply would take at the given rate.
    const int idleMs = perSecond > 0 ? chars / 4 * 1000 / perSecond : 2000;
    QElapsedTimer idle;
    measure("idle", [&] { idle.start(); }, [&] { return idle.isValid() && idle.elapsed() >= idleMs; });
    {
        AISidebarView sidebar(&assistant, &MLXModelManager::shared(), &store);
        sidebar.resize(260, 800);
        sidebar.show();
        waitFor(ready, 10000);
        measure("sidebar", [&] {
            sidebar.chatInputTextView()->setPlainText(question);
            before = count();
            sidebar.sendMessage();
        }, answered);
    }
    {
        AIAssistantWindow window(&assistant);
        window.show();
        waitFor(ready, 10000);
        measure("window", [&] {
            window.inputTextField()->setText(question);
            before = count();
            window.sendMessage();
        }, answered);
    }
    return 0;
}
