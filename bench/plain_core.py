"""The launcher written as ordinary Python 2 code: the baseline for the benchmark.

This is what a user would run instead of the compiled module: the same
module-level statements and the same body of run(params=None), statement by
statement, in plain Python.  The benchmark installs it as `core.py` in a
folder of its own, so that `import core` finds either this file or core.so.
"""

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


def run(params=None):
    try:
        install_dir = os.path.abspath(os.path.dirname(sys.argv[0]))
        if use_pycompat:
            sys.path_hooks.insert(0, pycompat.compat)
            sys.path.insert(0, os.path.join(install_dir, 'pycompat27.pyd'))
        if params is None:
            params = []
            if len(sys.argv) > 1:
                params = sys.argv[1:]
        mode = None
        torrent_path = None
        show_version = False
        want_infohash = False
        want_file_info = False
        want_content_id = False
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
            except Exception, e:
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
                if tdef.get_live():
                    live = 1
                else:
                    live = 0
                info = {'live': live, 'infohash': binascii.hexlify(infohash)}
                if want_content_id:
                    torrent_data = tdef.save()
                    service = TSService(None)
                    content_id = service.send_torrent(torrent_data,
                                                      protected=tdef.get_protected(),
                                                      infohash=infohash)
                    if content_id is not None:
                        info['content_id'] = content_id
                print json.dumps(info)
                sys.exit(0)
            except Exception, e:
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
    except Exception, e:
        print_exc()
        os._exit(1)


if __name__ == '__main__':
    run()

__test__ = {}
