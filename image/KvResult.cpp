/*
 * Turns a stored code into control flow; codes without their own case, KV_RESULT_GENERAL_ERROR
 * included, end as RenderException.
 */
#include "image/KvResult.h"

#include <new>

#include "image/RenderExceptions.h"

void KvResult::ThrowIfNotSucceeded() const
{
    switch (code) {
    case KV_RESULT_SUCCESS:
        return;
    case KV_RESULT_ABORTED:
        throw RenderAbortException();
    case KV_RESULT_OUT_OF_MEMORY:
        throw std::bad_alloc();
    default:
        throw RenderException();
    }
}
