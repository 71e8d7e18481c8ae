// Where the traceback entries of the module point: File "core.py", line N,
// in core.run (launcher/scanner.cpp:L).
//
// The module is the statement-level program of launcher/program.py. A
// failure records the line of the statement it failed in, line::kName, and
// the implementation line it was detected at. The build makes the table of
// statement lines (program_lines.h) from the tags that end the program's
// statement lines, with cmake/program_lines.py; no line number is written
// here. The launcher's comments name a statement by its tag, such as
// @InstallDir, and never copy its text: the same script checks both.
#ifndef CORE_LAUNCHER_LINES_H
#define CORE_LAUNCHER_LINES_H

#include "program_lines.h"

namespace core {

// The source file name of every entry.
constexpr char kSourceFile[] = "core.py";

// The names that the entries give the module's code: run, the module's
// initialisation, and the probe of the compatibility package.
constexpr char kRunTraceName[] = "core.run";
constexpr char kInitTraceName[] = "init core";
constexpr char kProbeTraceName[] = "core";

// The line of a failure while the module state is built, before the first
// statement: none.
constexpr int kModuleStateLine = 0;

}  // namespace core

#endif
