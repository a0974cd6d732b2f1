/*
 * Turns the key into the object name when the control is built.
 */
#include "dialog/ParameterControl.h"

#include "framework/FilterParameters.h"

ParameterControl::ParameterControl(int key_) : QWidget(nullptr), key(key_) { setObjectName(KvKeyText(key_)); }

ParameterControl::~ParameterControl() = default;
