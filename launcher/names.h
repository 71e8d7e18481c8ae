// The name table: every module name, attribute name, keyword, option word and
// message text that the launcher uses, as one string object each, all made at
// initialisation. The names of the engine's packages, classes and entry
// points come from the engine contract (launcher/engine.h).
//
// Identifier-shaped strings are interned, so that attribute and dictionary
// lookups meet the same objects; message texts, the hyphenated option words
// and the archive file name are plain strings.
#ifndef CORE_LAUNCHER_NAMES_H
#define CORE_LAUNCHER_NAMES_H

#include <Python.h>

#include "launcher/engine.h"
#include "module/state.h"

namespace core {

//  X(index, literal, interned)
#define CORE_NAME_TABLE(X)                                          \
  X(kPycompatArchive, "pycompat27.pyd", false)                     \
  X(kVersionLabel, "version:", false)                              \
  X(kRevisionLabel, "revision:", false)                            \
  X(kUnknownError, "unknown error", false)                         \
  X(kOptV, "-v", false)                                            \
  X(kMissingModeText, "missing --mode parameter", false)           \
  X(kOptVersion, "--version", false)                               \
  X(kUnknownModeText, "unknown mode:", false)                      \
  X(kNoPycompatText, "not using pycompat", false)                  \
  X(kOptMode, "--mode", false)                                     \
  X(kOptGetInfohash, "--get-infohash", false)                      \
  X(kMissingPathText, "missing path", false)                       \
  X(kOptGetFileInfo, "--get-file-info", false)                     \
  X(kOptGetFileInfoWithId, "--get-file-info-with-id", false)       \
  X(kException, "Exception", true)                                 \
  X(kDunderMain, "__main__", true)                                 \
  X(kDunderName, "__name__", true)                                 \
  X(kDunderTest, "__test__", true)                                 \
  X(kUnderscoreExit, "_exit", true)                                \
  X(kAbspath, "abspath", true)                                     \
  X(kApptype, "apptype", true)                                     \
  X(kArgv, "argv", true)                                           \
  X(kBinascii, "binascii", true)                                   \
  X(kBrivane, "brivane", true)                                     \
  X(kClientConsole, "client_console", true)                        \
  X(kClientGtk, "client_gtk", true)                                \
  X(kClientWx, "client_wx", true)                                  \
  X(kCnode, "cnode", true)                                         \
  X(kContentId, "content_id", true)                                \
  X(kCore, "core", true)                                           \
  X(kCreateMultiStream, "create_multi_stream", true)               \
  X(kDirname, "dirname", true)                                     \
  X(kDumps, "dumps", true)                                         \
  X(kExit, "exit", true)                                           \
  X(kHexlify, "hexlify", true)                                     \
  X(kInsert, "insert", true)                                       \
  X(kJoin, "join", true)                                           \
  X(kJson, "json", true)                                           \
  X(kLive, "live", true)                                           \
  X(kNode, "node", true)                                           \
  X(kOs, "os", true)                                               \
  X(kParams, "params", true)                                       \
  X(kPath, "path", true)                                           \
  X(kPathHooks, "path_hooks", true)                                \
  X(kPrintExc, "print_exc", true)                                  \
  X(kRun, "run", true)                                             \
  X(kStderr, "stderr", true)                                       \
  X(kStream, "stream", true)                                       \
  X(kSys, "sys", true)                                             \
  X(kTraceback, "traceback", true)                                 \
  X(kTracker, "tracker", true)                                     \
  X(kUsePycompat, "use_pycompat", true)                            \
  X(kXrange, "xrange", true)                                       \
  CORE_ENGINE_NAME_TABLE(X)

#define CORE_NAME_INDEX(index, literal, interned) index,
enum Name : int { CORE_NAME_TABLE(CORE_NAME_INDEX) kNameCount };
#undef CORE_NAME_INDEX

// The name's string object, of the state that the current call holds: the
// names are the first of the program's objects in a module state.
inline PyObject *name(Name n) { return current_context->state->program[n]; }

// Makes every entry of the table, in its order, into `state`. -1 at the
// first failure.
int make_names(ModuleState *state);

}  // namespace core

#endif
