// Internal: a value that test threads share.
#ifndef TESTS_SUPPORT_SHARED_H
#define TESTS_SUPPORT_SHARED_H

#include <mutex>

// A flag or counter that test threads share while they run. It sits under a mutex rather than
// in a C++ atomic because helgrind sees locks, not atomics, as synchronisation.
template <typename T>
class CShared {
public:
    explicit CShared(T value = T()) : m_value(value) {}

    T Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void Set(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
    }
    // Returns the value before the change.
    T Exchange(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const T old = m_value;
        m_value = value;
        return old;
    }
    // Returns the value after the change.
    T Add(T delta)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value += delta;
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

#endif
