/*
 * Carries a 32-bit status code that starts as success and can be compared or turned into an
 * exception.
 */
#pragma once

#include <cstdint>

enum : int32_t {
    KV_RESULT_SUCCESS = 0,
    KV_RESULT_ABORTED = 1,
    KV_RESULT_GENERAL_ERROR = -1,
    KV_RESULT_OUT_OF_MEMORY = -108,
};

struct KvResult {
    int32_t code = KV_RESULT_SUCCESS;

    constexpr KvResult() = default;
    constexpr KvResult(int32_t c) : code(c) {}  // NOLINT: codes convert freely

    // Only 0 counts, so the positive KV_RESULT_ABORTED is not a success.
    constexpr bool Succeeded() const { return code == KV_RESULT_SUCCESS; }
    constexpr bool operator==(const KvResult& o) const { return code == o.code; }
    constexpr bool operator!=(const KvResult& o) const { return code != o.code; }

    // 0 returns; 1 throws RenderAbortException; -108 std::bad_alloc; anything else RenderException.
    void ThrowIfNotSucceeded() const;
};
