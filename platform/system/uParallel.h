#pragma once
// Runs the row ranges of a picture operation on the engine's worker threads.
// An operation whose rows are computed independently gives the same bytes
// however the rows are split, so the thread count never changes a result.

#include <functional>

// Calls body(begin, end) for contiguous ranges that together cover [0, count)
// exactly once, on up to EngineThreadCount() threads (the caller's included),
// and returns when all are done. Ranges hold at least minRange items unless
// count is smaller. The first exception thrown by body is rethrown here after
// every range has finished. Safe to call from several threads at once.
void ParallelFor(int count, int minRange, const std::function<void(int begin, int end)>& body);

// Threads the engine uses: $LUMETTA_THREADS when it is a positive number, else
// the number of processors.
int EngineThreadCount();

// Overrides the count for this process (tests, benchmarks, and hosts through
// IEngineThreads); 0 goes back to the default. Takes effect for the next ParallelFor.
void SetEngineThreadCount(int threads);
