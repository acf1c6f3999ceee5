#pragma once

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

class QThreadPool;

// A stable sort of long arrays on several threads: the caller cuts the data into runs,
// sorts each run on its own thread (`runEach`) and then merges the runs (`mergeRuns`),
// each merge cut into pieces that run side by side. Handing work to threads has a fixed
// cost, so the work goes out in few, large batches; short arrays stay on the calling thread.
class ParallelMergeSort
{
public:
    // Arrays at least this long use several threads.
    static constexpr size_t parallelThreshold = 16384;
    // Items per sorted run; an array is cut into at most `maxRuns` runs.
    static constexpr size_t runSize = 8192;
    static constexpr size_t maxRuns = 16;
    // Items per piece when a merge is cut up.
    static constexpr size_t mergePieceSize = 4096;

    // How many runs an array of `count` items is cut into; 1 keeps everything on the calling thread.
    static size_t runCount(size_t count)
    {
        if (count < parallelThreshold)
            return 1;
        return std::clamp<size_t>(count / runSize, 2, maxRuns);
    }

    // Runs `work(i)` for every i below `count` on the sort threads and the calling one;
    // returns when all are done.
    template<typename Work>
    static void runEach(size_t count, const Work &work)
    {
        if (count == 1) {
            work(size_t(0));
            return;
        }
        std::vector<size_t> indices(count);
        std::iota(indices.begin(), indices.end(), size_t(0));
        QtConcurrent::blockingMap(pool(), indices, [&](size_t i) { work(i); });
    }

    // Merges the sorted runs of `values` (run k spans bounds[k] to bounds[k + 1]) pairwise
    // until one is left; the last round calls `done(sorted, begin, end)` for each piece of
    // the result it has written. `less` must be a total order (no two elements equal).
    // `Vector` is a std::vector of any allocator.
    template<typename Vector, typename Less, typename Done>
    static void mergeRuns(Vector *values, std::vector<size_t> bounds, const Less &less, const Done &done);

private:
    // Threads of its own, so that long work queued on the global pool never holds up a sort.
    static QThreadPool *pool();

    // How many of the first `p` elements of the merge of `a` and `b` come from `a`.
    template<typename Iterator, typename Less>
    static size_t mergeSplit(Iterator a, size_t sizeA, Iterator b, size_t sizeB, size_t p, const Less &less)
    {
        size_t low = p > sizeB ? p - sizeB : 0;
        size_t high = std::min(p, sizeA);
        while (low < high) {
            const size_t i = (low + high) / 2;
            if (less(a[ptrdiff_t(i)], b[ptrdiff_t(p - i - 1)]))
                low = i + 1;
            else
                high = i;
        }
        return low;
    }
};

template<typename Vector, typename Less, typename Done>
void ParallelMergeSort::mergeRuns(Vector *values, std::vector<size_t> bounds, const Less &less, const Done &done)
{
    const size_t count = values->size();
    if (bounds.size() <= 2) {
        const size_t pieces = std::max<size_t>(1, std::min(maxRuns, count / mergePieceSize));
        runEach(pieces, [&](size_t piece) { done(*values, count * piece / pieces, count * (piece + 1) / pieces); });
        return;
    }
    // Made with the values' own allocator.
    Vector buffer(count, typename Vector::value_type{}, values->get_allocator());
    Vector *from = values;
    Vector *to = &buffer;
    struct Piece {
        size_t run; // the left run of the pair, an index into `bounds`
        size_t begin; // output positions, counted from the left run's start
        size_t end;
    };
    while (bounds.size() > 2) {
        const bool last = bounds.size() <= 3;
        std::vector<Piece> pieces;
        for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
            const size_t length = (i + 2 < bounds.size() ? bounds[i + 2] : bounds[i + 1]) - bounds[i];
            for (size_t start = 0; start < length; start += mergePieceSize)
                pieces.push_back(Piece{i, start, std::min(length, start + mergePieceSize)});
        }
        runEach(pieces.size(), [&](size_t p) {
            const Piece &piece = pieces[p];
            const size_t i = piece.run;
            const auto a = from->cbegin() + ptrdiff_t(bounds[i]);
            const size_t sizeA = bounds[i + 1] - bounds[i];
            const auto b = from->cbegin() + ptrdiff_t(bounds[i + 1]);
            const size_t sizeB = (i + 2 < bounds.size() ? bounds[i + 2] : bounds[i + 1]) - bounds[i + 1];
            const size_t fromA = mergeSplit(a, sizeA, b, sizeB, piece.begin, less);
            const size_t toA = mergeSplit(a, sizeA, b, sizeB, piece.end, less);
            std::merge(a + ptrdiff_t(fromA), a + ptrdiff_t(toA), b + ptrdiff_t(piece.begin - fromA),
                       b + ptrdiff_t(piece.end - toA), to->begin() + ptrdiff_t(bounds[i] + piece.begin), less);
            if (last)
                done(*to, bounds[i] + piece.begin, bounds[i] + piece.end);
        });
        std::vector<size_t> merged;
        for (size_t i = 0; i < bounds.size(); i += 2)
            merged.push_back(bounds[i]);
        if (merged.back() != count)
            merged.push_back(count);
        bounds = std::move(merged);
        std::swap(from, to);
    }
}
