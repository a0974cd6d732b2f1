#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "framework/GeneralFilter.h"

// What every fuzz target and the seed writer share: a Qt application object, private XDG folders, the C
// locale, and a live film filter (named "BlackAndWhite", the shared parameters registered) over a small host.
namespace fuzz_support {

// Sets everything up once; later calls return the same live filter.
GeneralFilter& Live();

// The input as it reaches a text reader: the bytes read as UTF-8.
inline QString Text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Ends the run as a crash, so that libFuzzer keeps the input: for a broken promise that is no memory fault.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz_support
