#include "XyzSample.h"
#include "FloatVec.h"
#include "SharedTypes.h"
#include "Uint256.h"

// The value types are header-only; this unit checks that they compile together.
