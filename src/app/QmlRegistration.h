#pragma once

// Registers every native type with the UI engine under "localdev" 1.0, then the value types
// with the meta-type system. Call once, after the application object exists.
void registerQmlTypes();
