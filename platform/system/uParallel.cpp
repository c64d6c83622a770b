#include "uParallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "SystemInfo.h"

namespace {

std::atomic<int> g_threadOverride{0};

// One ParallelFor call: its ranges are handed out by an atomic counter to the
// caller and to whichever pool threads join in.
struct TJob {
    const std::function<void(int, int)>* Body = nullptr;
    int Count = 0;
    int Ranges = 0;
    std::atomic<int> Next{0};
    std::atomic<int> Done{0};
    std::mutex Lock;
    std::condition_variable Finished;
    std::exception_ptr Error;

    // Runs ranges until none is left; true when this call finished the last one.
    void Work()
    {
        for (int r; (r = Next.fetch_add(1)) < Ranges;) {
            const int begin = static_cast<int>(static_cast<long long>(Count) * r / Ranges);
            const int end = static_cast<int>(static_cast<long long>(Count) * (r + 1) / Ranges);
            try {
                (*Body)(begin, end);
            } catch (...) {
                std::lock_guard<std::mutex> guard(Lock);
                if (!Error)
                    Error = std::current_exception();
            }
            if (Done.fetch_add(1) + 1 == Ranges) {
                std::lock_guard<std::mutex> guard(Lock);
                Finished.notify_all();
            }
        }
    }
};

// Threads that live as long as the process and help with queued jobs.
class TPool {
public:
    ~TPool()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // Offers the job to helper threads; the caller works on it too.
    void Offer(const std::shared_ptr<TJob>& job, int helpers)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        while (static_cast<int>(m_threads.size()) < helpers)
            m_threads.emplace_back([this] { Serve(); });
        for (int i = 0; i < helpers; ++i)
            m_queue.push_back(job);
        m_wake.notify_all();
    }

private:
    void Serve()
    {
        for (;;) {
            std::shared_ptr<TJob> job;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_wake.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            job->Work();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<TJob>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

// Made when the module is loaded, so it is destroyed after every static made
// later: the engine's forgotten runs (pictures given up by a cancelled batch)
// finish at exit while their steps still use it.
TPool g_pool;

TPool& Pool()
{
    return g_pool;
}

} // namespace

int EngineThreadCount()
{
    const int override = g_threadOverride.load();
    if (override > 0)
        return override;
    static const int defaultCount = WorkerThreadCount();
    return defaultCount;
}

void SetEngineThreadCount(int threads)
{
    g_threadOverride = std::max(0, threads);
}

void ParallelFor(int count, int minRange, const std::function<void(int, int)>& body)
{
    if (count <= 0)
        return;
    const int threads = EngineThreadCount();
    const int byCount = std::max(1, count / std::max(1, minRange));
    const int ranges = std::min(threads, byCount);
    if (ranges <= 1) {
        body(0, count);
        return;
    }
    auto job = std::make_shared<TJob>();
    job->Body = &body;
    job->Count = count;
    job->Ranges = ranges;
    Pool().Offer(job, ranges - 1);
    job->Work();
    std::unique_lock<std::mutex> guard(job->Lock);
    job->Finished.wait(guard, [&] { return job->Done.load() == job->Ranges; });
    if (job->Error)
        std::rethrow_exception(job->Error);
}
