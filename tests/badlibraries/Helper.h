/*
 * Declares the C-linkage function that CAM_Init in NeedsHelper.cpp calls.
 */
#pragma once

extern "C" int kivHelperValue();
