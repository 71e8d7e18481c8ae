// The name table: every module name, attribute name, keyword, option word and
// message text that the module uses, as one string object each.
//
// Identifier-shaped strings are interned, so that attribute and dictionary
// lookups meet the same objects; message texts, the hyphenated option words
// and the archive file name are plain strings.
//
// The string objects are laid out in the binary with their hash
// (module/state.cpp), and each is interned when a statement first needs it.
#ifndef CORE_MODULE_NAMES_H
#define CORE_MODULE_NAMES_H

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

// Names that the implementation itself uses, made like those above: the
// builtins' import function, the module's link to the builtins, the standard
// output entry of sys, the method that flushes a stream, and the source file
// name of the traceback entries.
#define CORE_INTERNAL_NAME_TABLE(X)                                 \
  X(kDunderImport, "__import__", true)                             \
  X(kDunderBuiltins, "__builtins__", true)                         \
  X(kStdout, "stdout", true)                                       \
  X(kFlush, "flush", true)                                         \
  X(kSourceFile, "core.py", false)

// The name table's entries first (kNameCount of them), then the internal ones.
#define CORE_NAME_INDEX(index, literal, interned) index,
enum Name : int {
  CORE_NAME_TABLE(CORE_NAME_INDEX) kNameCount,
  kInternalNamesBefore = kNameCount - 1,
  CORE_INTERNAL_NAME_TABLE(CORE_NAME_INDEX) kAllNameCount
};
#undef CORE_NAME_INDEX

}  // namespace core

#endif
