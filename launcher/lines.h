// Where the traceback entries of the module point:
//   File "<launcher/program.py>", line N, in core.run (launcher/scanner.cpp:L)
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

// The source file name of every entry: line N is line N of
// launcher/program.py in the release that was built. No printer must find a
// file of that name on disk and show its text under the module's entries.
// linecache (print_exc, the outer guard's printer) never opens a name that
// begins with '<' and ends with '>'. The interpreter's own printer (an error
// that leaves run, or ends the import) opens the name in the working folder,
// then its last part, "program.py>", in each folder of sys.path: no ordinary
// file is named so.
constexpr char kSourceFile[] = "<launcher/program.py>";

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
