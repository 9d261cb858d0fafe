#pragma once

#include <string>
#include <vector>

// How each control of the calling program's window shows its text: whether the text fits the
// control and whether the control's font has a glyph for each character. Font handles belong to
// the process that made them, so this is measured here, inside the program's process.
namespace control_text {

// One line per child of the program's window "Form1", in window order:
//   control id=ID codepage=C dpi=D line-height=L area=WxH widest=W lines=N shown-lines=S
//   missing=M missing-east-asian=E face=NAME
// codepage is the process's ANSI code page, which follows the locale; area is the client area, or
// an edit's formatting rectangle; widest the widest line of the text; lines the lines the control
// shows the text in (an edit's wrapped lines); shown-lines how many lines fit the area; missing the
// characters without a glyph in the font, and missing-east-asian those of a few Japanese, Chinese
// and Korean words.
std::vector<std::string> measure();

}  // namespace control_text
