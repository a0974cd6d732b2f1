#pragma once

#include <QThreadPool>

namespace TestSupport {

// Sets the global pool's thread count for a scope and puts it back.
class PoolThreads {
public:
    explicit PoolThreads(int n) : before(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(n);
    }
    ~PoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(before); }
    PoolThreads(const PoolThreads&) = delete;
    PoolThreads& operator=(const PoolThreads&) = delete;

private:
    int before;
};

}  // namespace TestSupport
