"""Content-identifier service of the demo stand-in engine.

The engine's service obtains a content identifier for a torrent from its
servers. This stand-in is LOCAL: it makes no network connection and keeps no
state. The identifier it returns is

    'ts-' + hex SHA-1 of (torrent_data + infohash + flag)

where infohash is the raw infohash given ('' when None) and flag is '1' when
``protected`` is true, else '0'. Equal arguments always give the same
identifier; changing any of them changes it.
"""

import hashlib


class TSService(object):

    def __init__(self, arg=None):
        # The engine passes its own settings object here; the stand-in has
        # no use for it.
        self.arg = arg

    def send_torrent(self, torrent_data, protected=False, infohash=None):
        if not isinstance(torrent_data, str):
            raise TypeError('torrent_data must be a byte string')
        if infohash is None:
            infohash = ''
        elif not isinstance(infohash, str):
            raise TypeError('infohash must be a byte string')
        flag = protected and '1' or '0'
        return 'ts-' + hashlib.sha1(torrent_data + infohash + flag).hexdigest()
