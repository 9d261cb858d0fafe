#pragma once

// The control IDs of the tracking-light window, by which its handlers find the controls again.
enum LampControlId : int {
    IDC_LIGHTON = 201,
    IDC_LIGHTOFF = 202,
    IDC_LIGHTCLICK = 203,
};
