// Source locations of the module's statements, as its traceback entries show
// them: File "core.py", line N, in core.run (launcher/scanner.cpp:L).
//
// The module is the statement-level program below; a failure records the
// number of the statement it failed in, and the implementation line it was
// detected at.
#ifndef CORE_LAUNCHER_LINES_H
#define CORE_LAUNCHER_LINES_H

namespace core {

// The source file name of every entry.
constexpr char kSourceFile[] = "core.py";

// The traceback names of the module's functions: run, the module's
// initialisation, and the probe of the compatibility package.
constexpr char kRunEntry[] = "core.run";
constexpr char kInitEntry[] = "init core";
constexpr char kProbeEntry[] = "core";

namespace line {
enum : int {
  // module level
  kModuleState = 0,          // (the module state, built before the first statement)
  kImportOs = 1,             // import os
  kImportSys = 2,            // import sys
  kImportPrintExc = 3,       // from traceback import print_exc
  kProbeImport = 5,          // try: from brivaneengine import pycompat
  kProbeUsePycompat = 6,     //      use_pycompat = True
  kProbeMessage = 8,         // except: print 'not using pycompat'
  kProbeNoPycompat = 9,      //      use_pycompat = False
  kApptype = 10,             // apptype = 'brivane'
  kDefRun = 12,              // def run(params=None):
  kSelfRun = 194,            // if __name__ == '__main__': run()
  kTestDict = 195,           // __test__ = {}
  // run: environment
  kInstallDir = 14,          // install_dir = os.path.abspath(os.path.dirname(sys.argv[0]))
  kUsePycompat = 15,         // if use_pycompat:
  kInsertHook = 16,          //     sys.path_hooks.insert(0, pycompat.compat)
  kInsertArchive = 17,       //     sys.path.insert(0, os.path.join(install_dir, 'pycompat27.pyd'))
  kParamsIsNone = 18,        // if params is None:
  kParamsEmpty = 19,         //     params = []
  kArgvLength = 20,          //     if len(sys.argv) > 1:
  kArgvSlice = 21,           //         params = sys.argv[1:]
  // run: option scan
  kScanLoop = 22,            // for i in xrange(len(params)):
  kScanVersion = 23,         //     if params[i] == '-v' or params[i] == '--version': ...
  kScanMode = 26,            //     elif params[i] == '--mode' and i < len(params) - 1:
  kScanModeValue = 27,       //         mode = params[i + 1]
  kScanModeRemoveValue = 28, //         del params[i + 1]
  kScanModeRemoveOption = 29,//         del params[i]
  kScanInfohash = 31,        //     elif params[i] == '--get-infohash':
                             //         (the missing-path test, lines 32-34)
  kInfohashValue = 35,       //         torrent_path = params[i + 1]
  kInfohashRemoveValue = 36, //         del params[i + 1]
  kInfohashRemoveOption = 37,//         del params[i]
  kScanFileInfo = 40,        //     elif params[i] == '--get-file-info' or ... '--get-file-info-with-id':
                             //         (the missing-path test, lines 41-43)
  kScanWhichFileInfo = 44,   //         if params[i] == '--get-file-info':
  kScanWhichFileInfoWithId = 46, //     elif params[i] == '--get-file-info-with-id':
  kFileInfoValue = 48,       //         torrent_path = params[i + 1]
  kFileInfoRemoveValue = 49, //         del params[i + 1]
  kFileInfoRemoveOption = 50,//         del params[i]
  // run: version query
  kVersionImport = 53,       // from Brivane.version import VERSION, VERSION_REV
  kVersionPrint = 54,        // print 'version:', VERSION, 'revision:', VERSION_REV
  kVersionExit = 55,         // sys.exit(0)
  // run: infohash query
  kInfohashImportBinascii = 57,  // import binascii
  kInfohashImportTorrentDef = 58,// from Brivane.Core.TorrentDef import TorrentDef
  kInfohashLoad = 60,        // tdef = TorrentDef.load(torrent_path)
  kInfohashPrint = 61,       // print binascii.hexlify(tdef.get_infohash())
  kInfohashExit = 62,        // sys.exit(0)
  kInfohashGuard = 63,       // except Exception as e:   (statements of the handler below)
  // run: file information report
  kFileImportBinascii = 71,  // import binascii
  kFileImportJson = 72,      // import json
  kFileImportTorrentDef = 73,// from Brivane.Core.TorrentDef import TorrentDef
  kFileImportService = 75,   // if want_content_id: from Brivane.Core.TS.Service import TSService
  kFileLoad = 77,            // tdef = TorrentDef.load(torrent_path)
  kFileInfohash = 78,        // infohash = tdef.get_infohash()
  kFileLive = 79,            // live = 1 if tdef.get_live() else 0
  kFileInfo = 80,            // info = {'live': live, 'infohash': binascii.hexlify(infohash)}
  kFileSave = 82,            // torrent_data = tdef.save()
  kFileService = 83,         // service = TSService(None)
  kFileSendTorrent = 84,     // content_id = service.send_torrent(torrent_data, protected=..., infohash=...)
  kFileContentId = 86,       // if content_id is not None: info['content_id'] = content_id
  kFilePrint = 87,           // print json.dumps(info)
  kFileExit = 88,            // sys.exit(0)
  kFileGuard = 89,           // except Exception as e:   (statements of the handler below)
  // run: mode dispatch
  kMissingModePrint = 97,    // if mode is None: print 'missing --mode parameter'
  kMissingModeExit = 98,     //     sys.exit(1)
  kModeRows = 99,            // if mode == 'stream': ... elif ...: three lines a row
                             // (the test, the import, the call), then the else
                             // clause: print 'unknown mode:', mode; sys.exit(1)
  // run: outer guard
  kOuterGuard = 190,         // except Exception as e:
  kOuterPrintExc = 191,      //     print_exc()
  kOuterExit = 192,          //     os._exit(1)
};
}  // namespace line

// Statements that stand in more than one place, numbered from the first line
// of the place: the missing-path test of a query option, and the handler of a
// query guard.
namespace offset {
enum : int {
  kMissingPathTest = 1,   // if i >= len(params) - 1:
  kMissingPathPrint = 2,  //     print >>sys.stderr, 'missing path'
  kMissingPathExit = 3,   //     sys.exit(1)
};
enum : int {
  kHandlerConvert = 2,  // try: errmsg = str(e)
  kHandlerUnknown = 4,  // except: errmsg = 'unknown error'
  kHandlerPrint = 5,    // print >>sys.stderr, errmsg
  kHandlerExit = 6,     // sys.exit(1)
};
}  // namespace offset

}  // namespace core

#endif
