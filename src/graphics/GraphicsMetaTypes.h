#pragma once

// The painted items' types (axes of the 3D view, kinds of labelled point), with the decider's.
// Idempotent: every caller may call it, as often as it likes.
void registerGraphicsMetaTypes();
