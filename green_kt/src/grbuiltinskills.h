// The skills of the AI layer itself: two that move a degree-of-freedom actor
// (a door, a lift), one that waits and one that ends at once, with their
// script functions in the module `skills`.
#pragma once

#include "bktypes.h"

constexpr BkUInt32 MS_DOF_TRANSLATE_ID = 0x1751;   // "MS_DOF_TRANSLATE", script function DofTranslate
constexpr BkUInt32 MS_DOF_ROTATE_ID = 0x1752;      // "MS_DOF_ROTATE", DofRotate
constexpr BkUInt32 MS_WASTING_TIME_ID = 0xD0D0;    // "MS_WASTING_TIME", GrWastingTime
constexpr BkUInt32 MS_NOTHING_TO_DO_ID = 0xCCCC;   // "MS_NOTHING_TO_DO", GrNothingToDo
