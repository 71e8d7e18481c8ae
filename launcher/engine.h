// The engine's packages as the launcher reaches them: the modules, classes,
// entry points and keywords that it names, and the mode table. A mode is one
// row of that table and is written nowhere else in C++: the name table
// (launcher/names.h) makes its word, module and entry point into entries,
// and the dispatcher (launcher/dispatcher.cpp) makes its statement lines from
// its tag stem. No other file of launcher/ names a part of the engine.
#ifndef CORE_LAUNCHER_ENGINE_H
#define CORE_LAUNCHER_ENGINE_H

namespace core {

// The engine's names besides those of the mode table: entries of the name
// table, all interned.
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
  /* the keyword of a mode row's fake_client */                       \
  X(kFakeClient, "fake_client", true)

// How a mode's entry point is called: its positional arguments.
enum class CallShape {
  kAppTypeAndParams,      // apptype, then the word list
  kParamsOnly,            // the word list alone
  kAppTypeAndInstallDir,  // apptype, then the install directory
};

// The mode table, in the order in which the mode words are compared.
//  X(stem, word, module, entry, shape, fake_client)
// - stem: the row's statements in launcher/program.py carry the tags
//   @<stem>Test, @<stem>Import and @<stem>Call;
// - word: the mode word that follows "--mode";
// - module, entry: the module imported and its entry point, main or start,
//   which is also the local of run that holds it (launcher/launcher.h);
// - shape: the CallShape of the call;
// - fake_client: whether the call adds the keyword fake_client=True.
// Rows may share a module or an entry point: its literal is one entry of the
// name table.
#define CORE_MODE_TABLE(X)                                                                  \
  X(Stream, "stream", "Brivane.Tools.createlivestream", main, kAppTypeAndParams, false)    \
  X(Node, "node", "Brivane.Tools.createnode", main, kAppTypeAndParams, false)              \
  X(CreateMultiStream, "create_multi_stream", "Brivane.Tools.create_multi_torrent", main,  \
    kParamsOnly, false)                                                                     \
  X(Cnode, "cnode", "Brivane.Tools.createnode", main, kAppTypeAndParams, true)             \
  X(ClientConsole, "client_console", "Brivane.Plugin.EngineConsole", start,                \
    kAppTypeAndInstallDir, false)                                                           \
  X(ClientGtk, "client_gtk", "Brivane.Plugin.EngineGtk", start, kAppTypeAndInstallDir,     \
    false)                                                                                  \
  X(ClientWx, "client_wx", "Brivane.Plugin.EngineWx", start, kAppTypeAndInstallDir, false) \
  X(Tracker, "tracker", "Brivane.Tools.createtracker", main, kAppTypeAndParams, false)

}  // namespace core

#endif
