#pragma once

// The control IDs of the frame viewer window, by which its handlers find the controls again.
enum FrameControlId : int {
    IDC_TEXT1 = 101,
    IDC_DF = 102,
    IDC_PIC = 103,
};
