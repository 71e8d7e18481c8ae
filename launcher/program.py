# core.so's program: the module-level statements and the body of
# run(params=None) that the module performs, as the Python 2 program it is.
#
# This file is the one source of the statements and of their lines. A
# traceback entry of core.so names the line of the statement that failed,
# in this file of the release that was built:
#   File "<launcher/program.py>", line N, in core.run (launcher/scanner.cpp:L)
# Each statement that core.so reports a failure on carries a tag, `# @Name`,
# and the build makes the C++ table of lines from the tags
# (cmake/program_lines.py writes line::kName = N). A statement that stands in
# more than one place has a tag in each place. Move, add or remove lines
# freely: the table and the tests follow.
#
# Imported as `core`, from a copy named core.py, it is the launcher in plain
# Python: the benchmark's plain rendition and the source of its Cython build,
# and the suites run its paths beside core.so's.
#
# core.so's locals hold None (the flags false) from the start of the call;
# here the statement of install_dir gives them those values.
#
# Where Python does it otherwise than core.so (the NameError of a missing
# global, the arguments of __import__, the soft-space flag of print, ...),
# tests/support/differences.py lists each difference with its reason, and
# makes them alike for test_differential's comparison of the two.
#
# _flush_standard_streams, at the end of the file, lets what has been written
# reach the streams before os._exit ends the process, as core.so does. It
# stands after the module's statements; only `python program.py`, whose
# self-run check calls run before the definition, would miss it in the outer
# guard.
import os  # @ImportOs
import sys  # @ImportSys
from traceback import print_exc  # @ImportPrintExc
try:
    from brivaneengine import pycompat  # @ProbeImport
    use_pycompat = True  # @ProbeUsePycompat
except:
    print 'not using pycompat'  # @ProbeMessage
    use_pycompat = False  # @ProbeNoPycompat
apptype = 'brivane'  # @Apptype
def run(params=None):  # @DefRun
    try:
        install_dir = os.path.abspath(os.path.dirname(sys.argv[0])); mode = torrent_path = None; show_version = want_infohash = want_file_info = want_content_id = False  # @InstallDir
        if use_pycompat:  # @UsePycompat
            sys.path_hooks.insert(0, pycompat.compat)  # @InsertHook
            sys.path.insert(0, os.path.join(install_dir, 'pycompat27.pyd'))  # @InsertArchive
        if params is None:
            params = []  # @ParamsEmpty
            if len(sys.argv) > 1:  # @ArgvLength
                params = sys.argv[1:]  # @ArgvSlice
        for i in xrange(len(params)):  # @ScanLoop
            if params[i] == '-v' or params[i] == '--version':  # @ScanVersion
                show_version = True
                break
            elif params[i] == '--mode' and i < len(params) - 1:  # @ScanMode
                mode = params[i + 1]  # @ScanModeValue
                del params[i + 1]  # @ScanModeRemoveValue
                del params[i]  # @ScanModeRemoveOption
                break
            elif params[i] == '--get-infohash':  # @ScanInfohash
                if i >= len(params) - 1:  # @InfohashMissingPathTest
                    print >>sys.stderr, 'missing path'  # @InfohashMissingPathPrint
                    sys.exit(1)  # @InfohashMissingPathExit
                torrent_path = params[i + 1]  # @InfohashValue
                del params[i + 1]  # @InfohashRemoveValue
                del params[i]  # @InfohashRemoveOption
                want_infohash = True
                break
            elif params[i] == '--get-file-info' or params[i] == '--get-file-info-with-id':  # @ScanFileInfo
                if i >= len(params) - 1:  # @FileInfoMissingPathTest
                    print >>sys.stderr, 'missing path'  # @FileInfoMissingPathPrint
                    sys.exit(1)  # @FileInfoMissingPathExit
                if params[i] == '--get-file-info':  # @ScanWhichFileInfo
                    want_file_info = True
                elif params[i] == '--get-file-info-with-id':  # @ScanWhichFileInfoWithId
                    want_content_id = True
                torrent_path = params[i + 1]  # @FileInfoValue
                del params[i + 1]  # @FileInfoRemoveValue
                del params[i]  # @FileInfoRemoveOption
                break
        if show_version:
            from Brivane.version import VERSION, VERSION_REV  # @VersionImport
            print 'version:', VERSION, 'revision:', VERSION_REV  # @VersionPrint
            sys.exit(0)  # @VersionExit
        if want_infohash:
            import binascii  # @InfohashImportBinascii
            from Brivane.Core.TorrentDef import TorrentDef  # @InfohashImportTorrentDef
            try:
                tdef = TorrentDef.load(torrent_path)  # @InfohashLoad
                print binascii.hexlify(tdef.get_infohash())  # @InfohashPrint
                sys.exit(0)  # @InfohashExit
            except Exception as e:
                try:
                    errmsg = str(e)  # @InfohashConvert
                except:
                    errmsg = 'unknown error'
                print >>sys.stderr, errmsg  # @InfohashHandlerPrint
                sys.exit(1)  # @InfohashHandlerExit
        if want_file_info or want_content_id:
            import binascii  # @FileImportBinascii
            import json  # @FileImportJson
            from Brivane.Core.TorrentDef import TorrentDef  # @FileImportTorrentDef
            if want_content_id:
                from Brivane.Core.TS.Service import TSService  # @FileImportService
            try:
                tdef = TorrentDef.load(torrent_path)  # @FileLoad
                infohash = tdef.get_infohash()  # @FileInfohash
                live = 1 if tdef.get_live() else 0  # @FileLive
                info = {'live': live, 'infohash': binascii.hexlify(infohash)}  # @FileInfo
                if want_content_id:
                    torrent_data = tdef.save()  # @FileSave
                    service = TSService(None)  # @FileService
                    content_id = service.send_torrent(torrent_data, protected=tdef.get_protected(), infohash=infohash)  # @FileSendTorrent
                    if content_id is not None: info['content_id'] = content_id  # @FileContentId
                print json.dumps(info)  # @FilePrint
                sys.exit(0)  # @FileExit
            except Exception as e:
                try:
                    errmsg = str(e)  # @FileConvert
                except:
                    errmsg = 'unknown error'
                print >>sys.stderr, errmsg  # @FileHandlerPrint
                sys.exit(1)  # @FileHandlerExit
        if mode is None:
            print 'missing --mode parameter'  # @MissingModePrint
            sys.exit(1)  # @MissingModeExit
        if mode == 'stream':  # @StreamTest
            from Brivane.Tools.createlivestream import main  # @StreamImport
            main(apptype, params)  # @StreamCall
        elif mode == 'node':  # @NodeTest
            from Brivane.Tools.createnode import main  # @NodeImport
            main(apptype, params)  # @NodeCall
        elif mode == 'create_multi_stream':  # @CreateMultiStreamTest
            from Brivane.Tools.create_multi_torrent import main  # @CreateMultiStreamImport
            main(params)  # @CreateMultiStreamCall
        elif mode == 'cnode':  # @CnodeTest
            from Brivane.Tools.createnode import main  # @CnodeImport
            main(apptype, params, fake_client=True)  # @CnodeCall
        elif mode == 'client_console':  # @ClientConsoleTest
            from Brivane.Plugin.EngineConsole import start  # @ClientConsoleImport
            start(apptype, install_dir)  # @ClientConsoleCall
        elif mode == 'client_gtk':  # @ClientGtkTest
            from Brivane.Plugin.EngineGtk import start  # @ClientGtkImport
            start(apptype, install_dir)  # @ClientGtkCall
        elif mode == 'client_wx':  # @ClientWxTest
            from Brivane.Plugin.EngineWx import start  # @ClientWxImport
            start(apptype, install_dir)  # @ClientWxCall
        elif mode == 'tracker':  # @TrackerTest
            from Brivane.Tools.createtracker import main  # @TrackerImport
            main(apptype, params)  # @TrackerCall
        else:
            print 'unknown mode:', mode  # @UnknownModePrint
            sys.exit(1)  # @UnknownModeExit
    except Exception as e:
        print_exc()  # @OuterPrintExc
        _flush_standard_streams(); os._exit(1)  # @OuterExit
if __name__ == '__main__': run()  # @SelfRun
__test__ = {}  # @TestDict


def _flush_standard_streams(interpreter_sys=sys):
    # The interpreter's own streams, as sys.stdout and sys.stderr stand now:
    # the module global sys may be gone. A stream that cannot be flushed is
    # passed over.
    for name in ('stdout', 'stderr'):
        try:
            getattr(interpreter_sys, name).flush()
        except:
            pass
