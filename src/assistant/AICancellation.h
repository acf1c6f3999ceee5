#pragma once

#include <atomic>
#include <memory>

// A stop request shared between whoever started a piece of work and the worker doing it.
// Copies share one flag; the worker looks at it between steps.
class AICancellation
{
public:
    AICancellation() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { m_flag->store(true); }
    bool isCancelled() const { return m_flag->load(); }
    const std::atomic<bool> *flag() const { return m_flag.get(); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};
