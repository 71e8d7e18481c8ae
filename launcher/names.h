// The name table: every module name, attribute name, keyword, option word and
// message text that the launcher uses, as one string object each, all made at
// initialisation.
//
// Identifier-shaped strings are interned, so that attribute and dictionary
// lookups meet the same objects; message texts, the hyphenated option words
// and the archive file name are plain strings.
#ifndef CORE_LAUNCHER_NAMES_H
#define CORE_LAUNCHER_NAMES_H

#include <Python.h>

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
  X(kModVersion, "Brivane.version", true)                          \
  X(kModTorrentDef, "Brivane.Core.TorrentDef", true)               \
  X(kModService, "Brivane.Core.TS.Service", true)                  \
  X(kModCreateLiveStream, "Brivane.Tools.createlivestream", true)  \
  X(kModCreateNode, "Brivane.Tools.createnode", true)              \
  X(kModCreateMultiTorrent, "Brivane.Tools.create_multi_torrent", true) \
  X(kModEngineConsole, "Brivane.Plugin.EngineConsole", true)       \
  X(kModEngineGtk, "Brivane.Plugin.EngineGtk", true)               \
  X(kModEngineWx, "Brivane.Plugin.EngineWx", true)                 \
  X(kModCreateTracker, "Brivane.Tools.createtracker", true)        \
  X(kException, "Exception", true)                                 \
  X(kTSService, "TSService", true)                                 \
  X(kTorrentDef, "TorrentDef", true)                               \
  X(kVERSION, "VERSION", true)                                     \
  X(kVERSION_REV, "VERSION_REV", true)                             \
  X(kDunderMain, "__main__", true)                                 \
  X(kDunderName, "__name__", true)                                 \
  X(kDunderTest, "__test__", true)                                 \
  X(kUnderscoreExit, "_exit", true)                                \
  X(kAbspath, "abspath", true)                                     \
  X(kApptype, "apptype", true)                                     \
  X(kArgv, "argv", true)                                           \
  X(kBinascii, "binascii", true)                                   \
  X(kBrivane, "brivane", true)                                     \
  X(kBrivaneengine, "brivaneengine", true)                         \
  X(kClientConsole, "client_console", true)                        \
  X(kClientGtk, "client_gtk", true)                                \
  X(kClientWx, "client_wx", true)                                  \
  X(kCnode, "cnode", true)                                         \
  X(kCompat, "compat", true)                                       \
  X(kContentId, "content_id", true)                                \
  X(kCore, "core", true)                                           \
  X(kCreateMultiStream, "create_multi_stream", true)               \
  X(kDirname, "dirname", true)                                     \
  X(kDumps, "dumps", true)                                         \
  X(kExit, "exit", true)                                           \
  X(kFakeClient, "fake_client", true)                              \
  X(kGetInfohash, "get_infohash", true)                            \
  X(kGetLive, "get_live", true)                                    \
  X(kGetProtected, "get_protected", true)                          \
  X(kHexlify, "hexlify", true)                                     \
  X(kInfohash, "infohash", true)                                   \
  X(kInsert, "insert", true)                                       \
  X(kJoin, "join", true)                                           \
  X(kJson, "json", true)                                           \
  X(kLive, "live", true)                                           \
  X(kLoad, "load", true)                                           \
  X(kMain, "main", true)                                           \
  X(kNode, "node", true)                                           \
  X(kOs, "os", true)                                               \
  X(kParams, "params", true)                                       \
  X(kPath, "path", true)                                           \
  X(kPathHooks, "path_hooks", true)                                \
  X(kPrintExc, "print_exc", true)                                  \
  X(kProtected, "protected", true)                                 \
  X(kPycompat, "pycompat", true)                                   \
  X(kRun, "run", true)                                             \
  X(kSave, "save", true)                                           \
  X(kSendTorrent, "send_torrent", true)                            \
  X(kStart, "start", true)                                         \
  X(kStderr, "stderr", true)                                       \
  X(kStream, "stream", true)                                       \
  X(kSys, "sys", true)                                             \
  X(kTraceback, "traceback", true)                                 \
  X(kTracker, "tracker", true)                                     \
  X(kUsePycompat, "use_pycompat", true)                            \
  X(kXrange, "xrange", true)

#define CORE_NAME_INDEX(index, literal, interned) index,
enum Name : int { CORE_NAME_TABLE(CORE_NAME_INDEX) kNameCount };
#undef CORE_NAME_INDEX

extern PyObject *names[kNameCount];

// The name's string object.
inline PyObject *name(Name n) { return names[n]; }

// Makes every entry of the table, in its order. -1 at the first failure.
int make_names();

}  // namespace core

#endif
