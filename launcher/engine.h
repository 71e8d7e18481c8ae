// The engine's packages as the launcher reaches them: the modules, classes,
// entry points and keywords that it names, and the mode table with the call
// shape of each entry point. No other file of launcher/ names a part of the
// engine.
#ifndef CORE_LAUNCHER_ENGINE_H
#define CORE_LAUNCHER_ENGINE_H

namespace core {

// The engine's names: entries of the name table (launcher/names.h), all
// interned.
//  X(index, literal, interned)
#define CORE_ENGINE_NAME_TABLE(X)                                     \
  /* the compatibility importer */                                    \
  X(kBrivaneengine, "brivaneengine", true)                            \
  X(kPycompat, "pycompat", true)                                      \
  X(kCompat, "compat", true)                                          \
  /* the version module */                                            \
  X(kModVersion, "Brivane.version", true)                             \
  X(kVERSION, "VERSION", true)                                        \
  X(kVERSION_REV, "VERSION_REV", true)                                \
  /* the torrent definition */                                        \
  X(kModTorrentDef, "Brivane.Core.TorrentDef", true)                  \
  X(kTorrentDef, "TorrentDef", true)                                  \
  X(kLoad, "load", true)                                              \
  X(kGetInfohash, "get_infohash", true)                               \
  X(kGetLive, "get_live", true)                                       \
  X(kGetProtected, "get_protected", true)                             \
  X(kSave, "save", true)                                              \
  /* the content-identifier service; "infohash" also keys the report */ \
  X(kModService, "Brivane.Core.TS.Service", true)                     \
  X(kTSService, "TSService", true)                                    \
  X(kSendTorrent, "send_torrent", true)                               \
  X(kProtected, "protected", true)                                    \
  X(kInfohash, "infohash", true)                                      \
  /* the tools and front ends of the mode table below */              \
  X(kModCreateLiveStream, "Brivane.Tools.createlivestream", true)     \
  X(kModCreateNode, "Brivane.Tools.createnode", true)                 \
  X(kModCreateMultiTorrent, "Brivane.Tools.create_multi_torrent", true) \
  X(kModEngineConsole, "Brivane.Plugin.EngineConsole", true)          \
  X(kModEngineGtk, "Brivane.Plugin.EngineGtk", true)                  \
  X(kModEngineWx, "Brivane.Plugin.EngineWx", true)                    \
  X(kModCreateTracker, "Brivane.Tools.createtracker", true)           \
  X(kMain, "main", true)                                              \
  X(kStart, "start", true)                                            \
  X(kFakeClient, "fake_client", true)

// How a mode's entry point is called.
enum class CallShape {
  kAppTypeAndParams,      // main(apptype, params)
  kParamsOnly,            // main(params)
  kAppTypeAndInstallDir,  // start(apptype, install_dir)
};

// The mode table, in the order in which the mode words are compared. A row
// is the mode word, the module that holds the entry point, the entry point,
// its call shape, whether the call adds the keyword fake_client=True, and
// the lines of the row's three statements: the test, the import, the call.
//  X(word, module, entry, shape, fake_client, test line, import line, call line)
#define CORE_MODE_TABLE(X)                                                              \
  X(kStream, kModCreateLiveStream, kMain, CallShape::kAppTypeAndParams, false,         \
    line::kStreamTest, line::kStreamImport, line::kStreamCall)                          \
  X(kNode, kModCreateNode, kMain, CallShape::kAppTypeAndParams, false,                 \
    line::kNodeTest, line::kNodeImport, line::kNodeCall)                                \
  X(kCreateMultiStream, kModCreateMultiTorrent, kMain, CallShape::kParamsOnly, false,  \
    line::kCreateMultiStreamTest, line::kCreateMultiStreamImport,                       \
    line::kCreateMultiStreamCall)                                                       \
  X(kCnode, kModCreateNode, kMain, CallShape::kAppTypeAndParams, true,                 \
    line::kCnodeTest, line::kCnodeImport, line::kCnodeCall)                             \
  X(kClientConsole, kModEngineConsole, kStart, CallShape::kAppTypeAndInstallDir, false, \
    line::kClientConsoleTest, line::kClientConsoleImport, line::kClientConsoleCall)     \
  X(kClientGtk, kModEngineGtk, kStart, CallShape::kAppTypeAndInstallDir, false,        \
    line::kClientGtkTest, line::kClientGtkImport, line::kClientGtkCall)                 \
  X(kClientWx, kModEngineWx, kStart, CallShape::kAppTypeAndInstallDir, false,          \
    line::kClientWxTest, line::kClientWxImport, line::kClientWxCall)                    \
  X(kTracker, kModCreateTracker, kMain, CallShape::kAppTypeAndParams, false,           \
    line::kTrackerTest, line::kTrackerImport, line::kTrackerCall)

}  // namespace core

#endif
