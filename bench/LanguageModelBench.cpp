#include "LanguageModelBench.h"
#include "ProcessMemory.h"

#include "lm/Generation.h"
#include "lm/Kernels.h"
#include "lm/RandomModelWriter.h"
#include "lm/ThreadPool.h"
#include "lm/Transformer.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

double parseSize(const QString &text)
{
    QString t = text.trimmed().toUpper();
    double unit = 1;
    if (t.endsWith(QLatin1Char('B')))
        unit = 1e9;
    else if (t.endsWith(QLatin1Char('M')))
        unit = 1e6;
    else if (t.endsWith(QLatin1Char('K')))
        unit = 1e3;
    if (unit != 1)
        t.chop(1);
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok && value > 0 ? value * unit : 0;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t sumAvx2(const uint64_t *data, size_t count)
{
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    for (size_t i = 0; i + 8 <= count; i += 8) {
        a = _mm256_xor_si256(a, _mm256_load_si256(reinterpret_cast<const __m256i *>(data + i)));
        b = _mm256_xor_si256(b, _mm256_load_si256(reinterpret_cast<const __m256i *>(data + i + 4)));
    }
    a = _mm256_xor_si256(a, b);
    uint64_t out[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), a);
    return out[0] ^ out[1] ^ out[2] ^ out[3];
}
#endif

uint64_t sumPlain(const uint64_t *data, size_t count)
{
    uint64_t s = 0;
    for (size_t i = 0; i < count; ++i)
        s ^= data[i];
    return s;
}

struct Bandwidth
{
    double bytesPerSecond = 0;
    int threads = 0; // the count that reached it
};

// Read bandwidth of the memory, on threads of its own (not the runtime's pool, whose size is what
// a run may be measuring): a buffer far larger than the caches streamed by 1, 2, 4, ... threads up
// to every processor, the best of a few passes each, and the best of all counts. Each thread reads
// pieces taken as threads come free, so a thread the system puts aside does not set the figure.
Bandwidth measureReadBandwidth()
{
    const size_t bytes = size_t(1) << 30;
    void *memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return {};
    auto *data = static_cast<uint64_t *>(memory);
    const size_t words = bytes / 8;
    const int processors = std::max(1, int(std::thread::hardware_concurrency()));
    const int pieces = 1024;
    auto onThreads = [&](int threads, const std::function<void(int)> &piece) {
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i; (i = next.fetch_add(1)) < pieces;)
                    piece(i);
            });
        for (std::thread &worker : workers)
            worker.join();
    };
    onThreads(processors, [&](int p) {
        const size_t begin = words * size_t(p) / pieces, end = words * size_t(p + 1) / pieces;
        for (size_t i = begin; i < end; ++i)
            data[i] = i * 0x9e3779b97f4a7c15ull;
    });
    const bool avx2 = lm::detectedKernelLevel() >= lm::KernelLevel::Avx2;
    std::atomic<uint64_t> sink{0};
    Bandwidth best;
    for (int threads = 1;; threads = std::min(processors, threads * 2)) {
        for (int pass = 0; pass < 3; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            onThreads(threads, [&](int p) {
                const size_t begin = words * size_t(p) / pieces / 8 * 8, end = words * size_t(p + 1) / pieces / 8 * 8;
#if defined(__x86_64__)
                const uint64_t s = avx2 ? sumAvx2(data + begin, end - begin) : sumPlain(data + begin, end - begin);
#else
                const uint64_t s = sumPlain(data + begin, end - begin);
#endif
                sink.fetch_xor(s);
            });
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (double(bytes) / seconds > best.bytesPerSecond)
                best = {double(bytes) / seconds, threads};
        }
        if (threads == processors)
            break;
    }
    ::munmap(memory, bytes);
    (void)avx2;
    return best;
}

} // namespace

int runMakeModelBench(const QStringList &args)
{
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: velmora-bench make-model FAMILY DIR SIZE\n");
        return 2;
    }
    const double size = parseSize(args[2]);
    if (size <= 0) {
        std::fprintf(stderr, "invalid size %s (e.g. 1B, 20M)\n", qPrintable(args[2]));
        return 2;
    }
    lm::ModelShape shape = lm::RandomModelWriter::shapeForParameters(args[0].toStdString(), size);
    std::string error;
    QElapsedTimer timer;
    timer.start();
    if (!lm::RandomModelWriter::write(shape, args[1].toStdString(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%s model of %.0f M parameters: hidden %d, %d layers, %d heads (%d key-value), vocabulary %d\n",
                shape.modelType.c_str(), shape.parameterCount() / 1e6, shape.hiddenSize, shape.layers, shape.heads,
                shape.kvHeads, shape.vocabSize);
    std::fprintf(stderr, "elapsed: %.1f s\n", timer.elapsed() / 1000.0);
    return 0;
}

namespace {

// What took the processors from the generation while it ran: how long its generating thread was
// ready to run and waited for a processor (the scheduler's run delay, /proc/thread-self/schedstat;
// while it is put aside no loop starts), and the share of the processors' time the host of a
// virtual machine gave to others ("steal" in /proc/stat, which the guest's scheduler cannot see).
struct PutAside
{
    double runDelaySeconds = 0;
    double stealTicks = 0, allTicks = 0;

    static PutAside now()
    {
        PutAside p;
        QFile schedstat("/proc/thread-self/schedstat");
        if (schedstat.open(QIODevice::ReadOnly))
            p.runDelaySeconds = schedstat.readLine().simplified().split(' ').value(1).toDouble() / 1e9;
        QFile stat("/proc/stat");
        if (stat.open(QIODevice::ReadOnly)) {
            // "cpu  user nice system idle iowait irq softirq steal guest guest_nice"
            const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
            for (int i = 1; i < fields.size() && i <= 8; ++i)
                p.allTicks += fields[i].toDouble();
            p.stealTicks = fields.value(8).toDouble();
        }
        return p;
    }
    PutAside since(const PutAside &before) const
    {
        return {runDelaySeconds - before.runDelaySeconds, stealTicks - before.stealTicks, allTicks - before.allTicks};
    }
};

} // namespace

// The one-minute load average: the figures mean little when other programs hold the cores.
static std::string loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().split(' ').value(0).toStdString();
}

int runGenerateBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench generate MODEL_DIR [PROMPT_TOKENS] [NEW_TOKENS]\n");
        return 2;
    }
    const int promptTokens = args.size() > 1 ? args[1].toInt() : 512;
    const int newTokens = args.size() > 2 ? args[2].toInt() : 128;
    if (promptTokens <= 0 || newTokens <= 1) {
        std::fprintf(stderr, "PROMPT_TOKENS must be positive and NEW_TOKENS at least 2\n");
        return 2;
    }
    // VELMORA_LM_KERNELS=0..4 limits the kernels (scalar, AVX2, AVX-512, AVX-512 VNNI, AMX) to compare them.
    if (const char *level = std::getenv("VELMORA_LM_KERNELS"))
        lm::setKernelLevel(lm::KernelLevel(std::clamp(std::atoi(level), 0, int(lm::KernelLevel::Amx))));
    // What the bench program itself holds (its libraries), before any of the model.
    const size_t residentBefore = size_t(residentKilobytes("VmRSS:")) * 1024;
    std::string error;
    QElapsedTimer timer;
    timer.start();
    auto model = lm::Transformer::load(args[0].toStdString(), error);
    if (!model) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double loadSeconds = timer.nsecsElapsed() / 1e9;
    const lm::ModelConfig &config = model->config();
    std::vector<int32_t> prompt(static_cast<size_t>(promptTokens));
    uint64_t state = 12345;
    for (int32_t &t : prompt) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        t = int32_t((state >> 33) % uint64_t(config.vocabSize));
    }
    lm::GenerationParameters parameters;
    parameters.maxTokens = newTokens;
    parameters.temperature = 0;
    // A warm-up pass reads the weights into memory, so the figures show compute, not the disk.
    lm::generateTokens(*model, {prompt.begin(), prompt.begin() + std::min(promptTokens, 8)}, parameters, {}, {});
    const std::string loadBefore = loadAverage();
    // Each step's end, so that the median step shows the runtime's own pace beside the mean, which
    // on a shared machine also holds the steps where other programs took the cores.
    std::vector<std::chrono::steady_clock::time_point> stepEnds;
    stepEnds.reserve(size_t(newTokens));
    lm::PromptCache kept;
    PutAside atFirstToken;
    const lm::GenerationResult result = lm::generateTokens(
        *model, prompt, parameters, {},
        [&](const std::vector<int32_t> &) {
            if (stepEnds.empty())
                atFirstToken = PutAside::now();
            stepEnds.push_back(std::chrono::steady_clock::now());
            return true;
        },
        {}, &kept);
    const PutAside putAside = PutAside::now().since(atFirstToken);
    const std::string loadAfter = loadAverage();
    std::vector<double> steps;
    for (size_t i = 1; i < stepEnds.size(); ++i)
        steps.push_back(std::chrono::duration<double>(stepEnds[i] - stepEnds[i - 1]).count());
    std::sort(steps.begin(), steps.end());
    const double medianStep = steps.empty() ? 0 : steps[steps.size() / 2];
    if (result.reason == lm::StopReason::Error) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    // A chat's second message: the first prompt, the reply and a short new message, with the cache
    // the first left. Its first token waits only for the new tokens.
    std::vector<int32_t> followUp = prompt;
    followUp.insert(followUp.end(), result.tokens.begin(), result.tokens.end());
    const int messageTokens = 24;
    for (int i = 0; i < messageTokens; ++i)
        followUp.push_back(prompt[size_t(i) % prompt.size()]);
    lm::GenerationParameters oneToken = parameters;
    oneToken.maxTokens = 1;
    const lm::GenerationResult second = lm::generateTokens(*model, followUp, oneToken, {}, {}, {}, &kept);
    kept = {};
    // The peak: the cache is gone once a generation ends.
    const size_t resident = size_t(residentKilobytes("VmHWM:")) * 1024;
    auto cache = model->makeCache(promptTokens + newTokens);
    cache->reserve(promptTokens + newTokens);
    const size_t cacheBytes = cache->bytes();
    cache.reset();
    const double promptRate = promptTokens / result.promptSeconds;
    // The first new token comes from the prompt's pass; the others each take one step.
    const double generateRate = double(result.tokens.size() - 1) / result.generateSeconds;
    const Bandwidth probe = measureReadBandwidth();
    const double bandwidth = probe.bytesPerSecond;
    const double bound = bandwidth / double(model->bytesPerToken());

    std::printf("model: %s, %d layers, hidden %d, %.1f MB of weights read per token, kernels %s, %d threads "
                "(%d for one token)\n",
                config.modelType.c_str(), config.numLayers, config.hiddenSize, model->bytesPerToken() / 1e6,
                lm::kernelLevelName(lm::kernelLevel()), lm::ThreadPool::shared().threadCount(),
                lm::ThreadPool::shared().memoryBoundWidth());
    std::printf("load time:          %.3f s\n", loadSeconds);
    std::printf("prompt:             %d tokens in %.3f s = %.1f tokens/s\n", promptTokens, result.promptSeconds,
                promptRate);
    std::printf("generation:         %zu tokens = %.1f tokens/s\n", result.tokens.size(), generateRate);
    std::printf("waits:              %.3f s of %.3f s for tasks of threads put aside\n", result.stalledSeconds,
                result.generateSeconds);
    std::printf("put aside:          the generating thread waited %.3f s for a processor; the host took %.1f%% of "
                "the processors' time\n",
                putAside.runDelaySeconds, putAside.allTicks > 0 ? 100.0 * putAside.stealTicks / putAside.allTicks : 0.0);
    std::printf("threads per step:   %.1f (%d to %d)\n", result.meanThreads, result.fewestThreads,
                result.mostThreads);
    std::printf("first token:        %.3f s after the first message (%d tokens run)\n", result.promptSeconds,
                promptTokens);
    std::printf("second message:     %.3f s to its first token (%d of %d tokens run, the rest kept; %.0f%% of "
                "the first)\n",
                second.promptSeconds, second.promptTokens - second.reusedTokens, second.promptTokens,
                100.0 * second.promptSeconds / result.promptSeconds);
    if (medianStep > 0)
        std::printf("median step:        %.1f tokens/s (%.0f%% of the bound)\n", 1 / medianStep,
                    100.0 / medianStep / bound);
    std::printf("prompt / generation: %.1fx\n", promptRate / generateRate);
    std::printf("read bandwidth:     %.1f GB/s (best of 1 to %u threads of the probe's own, at %d)\n",
                bandwidth / 1e9, std::thread::hardware_concurrency(), probe.threads);
    std::printf("bandwidth bound:    %.1f tokens/s\n", bound);
    std::printf("ratio:              %.0f%% of the bound\n", 100.0 * generateRate / bound);
    std::printf("load average:       %s before, %s after (%d processors)\n", loadBefore.c_str(), loadAfter.c_str(),
                int(std::thread::hardware_concurrency()));
    std::printf("peak resident:      %.1f MB; weights %.1f MB + cache %.1f MB = %.1f MB (%.0f%%)\n", resident / 1e6,
                model->weightFileBytes() / 1e6, cacheBytes / 1e6, (model->weightFileBytes() + cacheBytes) / 1e6,
                100.0 * resident / double(model->weightFileBytes() + cacheBytes));
    std::printf("runtime's own:      %.1f MB above the %.1f MB resident before loading (%.0f%% of weights + cache)\n",
                (resident - residentBefore) / 1e6, residentBefore / 1e6,
                100.0 * double(resident - residentBefore) / double(model->weightFileBytes() + cacheBytes));
    return 0;
}
