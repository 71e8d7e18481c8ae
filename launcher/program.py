import os
import sys
from traceback import print_exc
try:
    from brivaneengine import pycompat
    use_pycompat = True
except:
    print 'not using pycompat'
    use_pycompat = False
apptype = 'brivane'
# core.so, statement by statement, as the Python 2 program it performs (notes after run).
def run(params=None):
    try:
        install_dir = os.path.abspath(os.path.dirname(sys.argv[0])); mode = torrent_path = None; show_version = want_infohash = want_file_info = want_content_id = False
        if use_pycompat:
            sys.path_hooks.insert(0, pycompat.compat)
            sys.path.insert(0, os.path.join(install_dir, 'pycompat27.pyd'))
        if params is None:
            params = []
            if len(sys.argv) > 1:
                params = sys.argv[1:]
        for i in xrange(len(params)):
            if params[i] == '-v' or params[i] == '--version':
                show_version = True
                break
            elif params[i] == '--mode' and i < len(params) - 1:
                mode = params[i + 1]
                del params[i + 1]
                del params[i]
                break
            elif params[i] == '--get-infohash':
                if i >= len(params) - 1:
                    print >>sys.stderr, 'missing path'
                    sys.exit(1)
                torrent_path = params[i + 1]
                del params[i + 1]
                del params[i]
                want_infohash = True
                break
            elif params[i] == '--get-file-info' or params[i] == '--get-file-info-with-id':
                if i >= len(params) - 1:
                    print >>sys.stderr, 'missing path'
                    sys.exit(1)
                if params[i] == '--get-file-info':
                    want_file_info = True
                elif params[i] == '--get-file-info-with-id':
                    want_content_id = True
                torrent_path = params[i + 1]
                del params[i + 1]
                del params[i]
                break
        if show_version:
            from Brivane.version import VERSION, VERSION_REV
            print 'version:', VERSION, 'revision:', VERSION_REV
            sys.exit(0)
        if want_infohash:
            import binascii
            from Brivane.Core.TorrentDef import TorrentDef
            try:
                tdef = TorrentDef.load(torrent_path)
                print binascii.hexlify(tdef.get_infohash())
                sys.exit(0)
            except Exception as e:
                try:
                    errmsg = str(e)
                except:
                    errmsg = 'unknown error'
                print >>sys.stderr, errmsg
                sys.exit(1)
        if want_file_info or want_content_id:
            import binascii
            import json
            from Brivane.Core.TorrentDef import TorrentDef
            if want_content_id:
                from Brivane.Core.TS.Service import TSService
            try:
                tdef = TorrentDef.load(torrent_path)
                infohash = tdef.get_infohash()
                live = 1 if tdef.get_live() else 0
                info = {'live': live, 'infohash': binascii.hexlify(infohash)}
                if want_content_id:
                    torrent_data = tdef.save()
                    service = TSService(None)
                    content_id = service.send_torrent(torrent_data, protected=tdef.get_protected(),
                                                      infohash=infohash)
                    if content_id is not None: info['content_id'] = content_id
                print json.dumps(info)
                sys.exit(0)
            except Exception as e:
                try:
                    errmsg = str(e)
                except:
                    errmsg = 'unknown error'
                print >>sys.stderr, errmsg
                sys.exit(1)
        if mode is None:
            print 'missing --mode parameter'
            sys.exit(1)
        if mode == 'stream':
            from Brivane.Tools.createlivestream import main
            main(apptype, params)
        elif mode == 'node':
            from Brivane.Tools.createnode import main
            main(apptype, params)
        elif mode == 'create_multi_stream':
            from Brivane.Tools.create_multi_torrent import main
            main(params)
        elif mode == 'cnode':
            from Brivane.Tools.createnode import main
            main(apptype, params, fake_client=True)
        elif mode == 'client_console':
            from Brivane.Plugin.EngineConsole import start
            start(apptype, install_dir)
        elif mode == 'client_gtk':
            from Brivane.Plugin.EngineGtk import start
            start(apptype, install_dir)
        elif mode == 'client_wx':
            from Brivane.Plugin.EngineWx import start
            start(apptype, install_dir)
        elif mode == 'tracker':
            from Brivane.Tools.createtracker import main
            main(apptype, params)
        else:
            print 'unknown mode:', mode
            sys.exit(1)

















        # -----------------------------------------------------------------------
        # Notes on this file
        #
        # This is core.so's program: the module-level statements and the body of
        # run(params=None) that the module performs, one statement to a line, on
        # the lines that core.so's traceback entries show (File "core.py", line
        # N, in core.run (launcher/scanner.cpp:L)). The module's table of
        # statement lines names these lines, and tests/test_program.py checks
        # that each constant of it names the line that holds its statement. The
        # lines from here down to the outer guard hold these notes: core.so
        # numbers the outer guard's statements from line 190.
        #
        # Imported as `core`, from a copy named core.py, it is the launcher in
        # plain Python: the benchmark's plain rendition and the source of its
        # Cython build. test_program runs every path of run with it and with
        # core.so and compares what reaches the streams and the exit status.
        # Keep the copy in a folder of its own: beside core.so, the traceback
        # printer would print these lines under core.so's entries.
        #
        # core.so's locals hold None (the flags false) from the start of the
        # call; here line 14 gives them those values, after install_dir.
        #
        # Where Python says it otherwise than core.so:
        # - a missing module global: NameError with the bare name ("sys") in
        #   core.so, which never looks at the builtins; here the interpreter's
        #   sentence, after a look at the builtins;
        # - xrange and Exception: the builtins as core.so found them at its
        #   initialisation; here looked up at each use;
        # - __import__: core.so passes four arguments, an empty dictionary as
        #   the locals; the import statement passes five, None as the locals;
        # - a name missing from the module of a from-import: the attribute
        #   error of the lookup in core.so; here ImportError "cannot import name";
        # - errmsg = str(e): core.so calls the str type itself, whatever the
        #   name str means at that moment;
        # - the argument errors of run: core.so's own texts ("positional
        #   argument"); here the interpreter's;
        # - print: core.so writes the line end with the soft-space flag clear;
        #   the print statement clears it after;
        # - traceback entries: core.so names the function core.run with the
        #   file and line of the implementation, and shows no source text.
        #
        # _flush_standard_streams, at the end of the file, lets what has been
        # written reach the streams before os._exit ends the process, as core.so
        # does. It stands after the module's statements, so that their lines
        # stay those above; only `python program.py`, whose self-run check calls
        # run before the definition, would miss it in the outer guard.
        # -----------------------------------------------------------------------
    except Exception as e:
        print_exc()
        _flush_standard_streams(); os._exit(1)

if __name__ == '__main__': run()
__test__ = {}


def _flush_standard_streams(interpreter_sys=sys):
    # The interpreter's own streams, as sys.stdout and sys.stderr stand now:
    # the module global sys may be gone. A stream that cannot be flushed is
    # passed over.
    for name in ('stdout', 'stderr'):
        try:
            getattr(interpreter_sys, name).flush()
        except:
            pass
