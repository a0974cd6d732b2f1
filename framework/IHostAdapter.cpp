/*
 * Gives the host interface an out-of-line virtual destructor that does no work of its own.
 */
#include "framework/IHostAdapter.h"

IHostAdapter::~IHostAdapter() = default;
