// Internal: the one way texts cross between strings and the fixed arrays of the host records.
#ifndef METADATA_MODEL_BASE_TEXT_COPY_H
#define METADATA_MODEL_BASE_TEXT_COPY_H

#include <cstddef>
#include <cstring>
#include <string>

// Copies at most N-1 bytes of strText into sDest, zero-fills the rest; the last byte is always zero.
template <std::size_t N>
inline void CopyText(char (&sDest)[N], const std::string& strText)
{
    static_assert(N > 0, "a text array holds at least its terminating zero");
    const std::size_t uiLen = strText.size() < N - 1 ? strText.size() : N - 1;
    std::memcpy(sDest, strText.data(), uiLen);
    std::memset(sDest + uiLen, 0, N - uiLen);
}

// Reads a host text up to its first zero byte, or the whole array when it holds none.
template <std::size_t N>
inline std::string ReadText(const char (&sSource)[N])
{
    const void* pZero = std::memchr(sSource, 0, N);
    const std::size_t uiLen = pZero ? static_cast<std::size_t>(static_cast<const char*>(pZero) - sSource) : N;
    return std::string(sSource, uiLen);
}

#endif
