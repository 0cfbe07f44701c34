/*
 * Emits the abstract detector's vtable in this unit, through its destructor.
 */
#include "Decider.h"

Decider::~Decider() = default;
