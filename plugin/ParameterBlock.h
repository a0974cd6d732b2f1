#pragma once

#include <QByteArray>

#include "framework/FilterParameters.h"

// The parameter block the host keeps for the plug-in between runs: a 32-bit byte count in the processor's
// order, then the map as a QDataStream of format Qt_4_6 (big-endian) writes it: the count, then key and value
// of each entry from the highest key to the lowest.
namespace ParameterBlock {

QByteArray Write(const FilterParameters& parameters);

// Blocks come from outside (recorded actions travel between users), so the reader is our own and accepts
// only what the filters write: int keys with bool, int, double and string values, and maps of strings.
// Every length is checked against the block. False, with `parameters` untouched, for anything else.
bool Read(const char* data, qint64 size, FilterParameters& parameters);

}  // namespace ParameterBlock
